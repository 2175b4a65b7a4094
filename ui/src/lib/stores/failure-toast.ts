// Error toasts for failures the user must hear of: title `notify.error`, the failure text as
// message.
import { get } from 'svelte/store';
import { t } from './locale';
import { toasts } from './toasts';

export function reportFailure(message: string): void {
	let title = 'Erreur';
	try {
		title = get(t)('notify.error');
	} catch (e) {
		console.error('[notifications] textes indisponibles :', e);
	}
	toasts.push({ type: 'error', title, message });
}
