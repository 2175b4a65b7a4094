// Clearing the listening history: the list empties at once with its toast; a refusal says so
// and brings the rows back.
import { get } from 'svelte/store';
import { errorText } from '$lib/bridge';
import { recent } from '$lib/stores/liked';
import { t } from '$lib/stores/locale';
import { toasts } from '$lib/stores/toasts';

export async function clearHistory(): Promise<void> {
	const tr = get(t);
	const cleared = recent.clearRecent();
	toasts.push({ type: 'success', title: tr('playlist_page.history_cleared'), message: tr('playlist_page.history_cleared_desc') });
	try {
		await cleared;
	} catch (e) {
		console.error('[récents] effacement :', e);
		toasts.push({ type: 'error', title: tr('notify.error'), message: errorText(e) });
		await recent.refreshRecent().catch((err) => console.error('[récents] rechargement :', err));
	}
}
