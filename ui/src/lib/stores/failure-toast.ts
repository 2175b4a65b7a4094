// Error toasts for failures the user must hear of: title `notify.error`, the failure text as
// message. The language stores are reached when a toast is due, as they read the settings.
import { get } from 'svelte/store';
import { toasts } from './toasts';

export async function reportFailure(message: string): Promise<void> {
	let title = 'Erreur';
	try {
		const { t } = await import('./locale');
		title = get(t)('notify.error');
	} catch (e) {
		console.error('[notifications] textes indisponibles :', e);
	}
	toasts.push({ type: 'error', title, message });
}
