// The library store's pieces of the application frame: the sidebar's library row, the tab strip,
// the selection bar, the pins section,
// what the frame knows of the selected library, the hook run after a rescan, and the reload when
// the profile changes.
import { derived } from 'svelte/store';
import PinsSection from '$lib/components/frame/PinsSection.svelte';
import LibraryRow from '$lib/components/library/LibraryRow.svelte';
import { setRatingSavedHook } from '$lib/components/library/rating';
import LibraryTabStrip from '$lib/components/library/LibraryTabStrip.svelte';
import SelectionBar from '$lib/components/tracks/SelectionBar.svelte';
import { fillSlot, frameLibrary, setFrameHook } from '$lib/frame/slots';
import { currentSource, visibleLibraries } from '$lib/sources/state';
import { libraryContentStore, libraryStore } from '$lib/stores/library';
import { onProfileSwitch } from '$lib/stores/profiles';
import { viewCache } from '$lib/stores/view-cache';
import { afterRescan, forgetLocationsAfterImports } from './actions';

/** Installs the pieces; the result removes them. */
export function installLibraryFrame(): () => void {
	const removals = [
		fillSlot('libraryRow', LibraryRow),
		fillSlot('libraryTabStrip', LibraryTabStrip),
		fillSlot('selectionBar', SelectionBar),
		fillSlot('pinsSection', PinsSection),
		setFrameHook('afterRescan', () => afterRescan()),
		// A new rating changes the album and artist pages' tracks.
		setRatingSavedHook(() => viewCache.invalidateDetails()),
		onProfileSwitch('libraries', async () => {
			libraryStore.clear();
			libraryContentStore.clear();
			await libraryStore.init();
		}),
		derived([libraryStore, visibleLibraries, currentSource], (v) => v).subscribe(([s, visible, source]) =>
			frameLibrary.set({
				loaded: s.loaded,
				count: visible.length,
				selected: s.librarySelected
					? { id: s.librarySelected.id, name: s.librarySelected.name, serverId: s.librarySelected.server_id ?? null }
					: null,
				singleServerSource: typeof source === 'number' && source !== 0
			})
		)
	];
	let alive = true;
	let stopImports: (() => void) | null = null;
	forgetLocationsAfterImports().then(
		(release) => (alive ? (stopImports = release) : release()),
		(e) => console.error('[bibliothèque] écoute des imports :', e)
	);
	return () => {
		alive = false;
		stopImports?.();
		for (const remove of removals.reverse()) remove();
	};
}
