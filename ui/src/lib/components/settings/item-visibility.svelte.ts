// Whether the search leaves a row or a card shown, reported to its group.
import { untrack } from 'svelte';
import { get } from 'svelte/store';
import { groupItems } from './group-context';
import { rechercheReglages, settingsMatches } from './search';

/** Follows the search for the texts `texts()` gives; `shown()` reads the verdict. */
export function searchVisibility(texts: () => (string | null | undefined)[]): { shown: () => boolean } {
	const group = groupItems();
	const id = {};
	let query = $state(get(rechercheReglages));
	$effect(() => rechercheReglages.subscribe((q) => (query = q)));
	const shown = $derived(settingsMatches(query, texts()));
	$effect(() => {
		const now = shown;
		untrack(() => group?.report(id, now));
	});
	$effect(() => () => untrack(() => group?.forget(id)));
	return { shown: () => shown };
}
