// The tag workshop's pieces of the application frame: the batch progress card and the way other
// pages open files in the workshop.
import { goto } from '$app/navigation';
import { get } from 'svelte/store';
import BatchCard from '$lib/components/tags/BatchCard.svelte';
import { fillSlot, frameLibrary } from '$lib/frame/slots';
import { setLibraryHook } from '$lib/library/hooks';
import { tagWorkshop } from '$lib/stores/tag-workshop';

/** Loads `paths` into the workshop and goes to the selected library's tag editor. */
export async function openInWorkshop(paths: string[], source: string, origin: string | null = null): Promise<void> {
	const libraryId = get(frameLibrary).selected?.id;
	const loading = tagWorkshop.load(paths, source, origin);
	if (libraryId !== undefined) await goto(`/library/${libraryId}/tags`);
	await loading;
}

/** Installs the pieces; the result removes them. */
export function installTagsFrame(): () => void {
	const removals = [fillSlot('batchPanel', BatchCard), setLibraryHook('openInWorkshop', openInWorkshop)];
	return () => {
		for (const remove of removals.reverse()) remove();
	};
}
