// Under automation (WebDriver, test browsers) the shared feedback surfaces and the frame's slots
// are reachable from the page, so a test can raise a toast or a guarded dialog that no page
// raises yet, stand in for a part the frame or the library pages host, or navigate.
import { goto } from '$app/navigation';
import ConfirmDialog from '$lib/components/feedback/ConfirmDialog.svelte';
import { frameHooks, frameLibrary, frameSlots, sidebarPlaylistEntries } from '$lib/frame/slots';
import { importHooks } from '$lib/library/import-hooks';
import { setPlaybackPort } from '$lib/library/playback';
import { libraryStore } from '$lib/stores/library';
import { popinStore } from '$lib/stores/popin';
import { profilPopinStore, profilSelector } from '$lib/stores/profiles';
import { sidebarOrganize } from '$lib/stores/sidebar';
import { taskProgressStore } from '$lib/stores/tasks';
import { toasts } from '$lib/stores/toasts';

declare global {
	interface Window {
		__kvAutomation?: Readonly<Record<string, unknown>>;
	}
}

export function exposeForAutomation(): void {
	if (typeof window === 'undefined' || typeof navigator === 'undefined' || !navigator.webdriver) return;
	if (window.__kvAutomation) return;
	Object.defineProperty(window, '__kvAutomation', {
		value: Object.freeze({
			toasts,
			popinStore,
			profilSelector,
			profilPopinStore,
			taskProgressStore,
			components: { ConfirmDialog },
			/** Client-side navigation, as a link or a button of the interface does it. */
			navigate: (path: string) => goto(path),
			library: Object.freeze({ libraryStore, setPlaybackPort, importHooks }),
			frame: Object.freeze({ frameSlots, frameHooks, frameLibrary, sidebarPlaylistEntries, sidebarOrganize })
		}),
		configurable: true
	});
}
