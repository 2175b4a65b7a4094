// The confirmation of a history clearing: on confirm the command, the store's reload and a
// success toast; a failure keeps the dialog open.
import { get } from 'svelte/store';
import { invoke } from '$lib/bridge';
import ConfirmDialog from '$lib/components/feedback/ConfirmDialog.svelte';
import { frameHooks } from '$lib/frame/slots';
import { t } from '$lib/stores/locale';
import { popinStore } from '$lib/stores/popin';
import { toasts } from '$lib/stores/toasts';

export interface HistoryClearing {
	kind: 'podcasts' | 'radios';
	command: string;
	title: string;
	message: string;
	done: string;
}

export function confirmHistoryClearing(profilId: number, c: HistoryClearing): void {
	const tr = get(t);
	popinStore.open(c.title, ConfirmDialog, {
		message: c.message,
		confirmText: tr('common.delete'),
		cancelText: tr('common.cancel'),
		variant: 'danger',
		onConfirm: async () => {
			await invoke(c.command, { profilId });
			await get(frameHooks).reloadOnline?.(c.kind, profilId);
			toasts.push({ type: 'success', title: c.done });
		}
	});
}
