// Under automation (WebDriver, test browsers) the shared feedback surfaces are reachable from
// the page, so a test can raise a toast or a guarded dialog that no page raises yet.
import ConfirmDialog from '$lib/components/feedback/ConfirmDialog.svelte';
import { popinStore } from '$lib/stores/popin';
import { profilPopinStore, profilSelector } from '$lib/stores/profiles';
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
		value: Object.freeze({ toasts, popinStore, profilSelector, profilPopinStore, taskProgressStore, components: { ConfirmDialog } }),
		configurable: true
	});
}
