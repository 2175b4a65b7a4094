// Under automation (WebDriver, test browsers) the shared feedback surfaces and the frame's slots
// are reachable from the page, so a test can raise a toast or a guarded dialog that no page
// raises yet, or stand in for a part the frame hosts.
import ConfirmDialog from '$lib/components/feedback/ConfirmDialog.svelte';
import { frameHooks, frameLibrary, frameSlots, sidebarPlaylistEntries } from '$lib/frame/slots';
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
			frame: Object.freeze({ frameSlots, frameHooks, frameLibrary, sidebarPlaylistEntries, sidebarOrganize })
		}),
		configurable: true
	});
}
