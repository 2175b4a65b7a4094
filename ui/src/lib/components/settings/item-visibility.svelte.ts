// Whether the search leaves a row or a card shown, reported to its group and its page.
import { untrack } from 'svelte';
import { get } from 'svelte/store';
import { groupItems } from './group-context';
import { pageItems } from './page-items.svelte';
import { rechercheReglages, settingsMatches } from './search';

/** Follows the search for the texts `texts()` gives; `shown()` reads the verdict. */
export function searchVisibility(texts: () => (string | null | undefined)[]): { shown: () => boolean } {
	const group = groupItems();
	const page = pageItems();
	const id = {};
	let query = $state(get(rechercheReglages));
	$effect(() => rechercheReglages.subscribe((q) => (query = q)));
	const shown = $derived(settingsMatches(query, texts()));
	$effect(() => {
		const now = shown;
		untrack(() => {
			group?.report(id, now);
			page?.report(id, now);
		});
	});
	$effect(
		() => () =>
			untrack(() => {
				group?.forget(id);
				page?.forget(id);
			})
	);
	return { shown: () => shown };
}
