// The toast list. The stack that shows it is mounted by the root layout; this store only
// keeps the toasts in push order.
import { writable } from 'svelte/store';

export type ToastType = 'success' | 'error' | 'warning' | 'info';

export interface Toast {
	id: number;
	type: ToastType;
	title: string;
	message?: string;
	duration: number;
}

export const DEFAULT_TOAST_MS = 2500;

function createToasts() {
	const { subscribe, update } = writable<Toast[]>([]);
	let nextId = 0;
	return {
		subscribe,
		/** Appends a toast and returns its id; 2,500 ms when no duration is given. */
		push(toast: { type: ToastType; title: string; message?: string; duration?: number }): number {
			const id = nextId++;
			update((list) => [...list, { ...toast, id, duration: toast.duration ?? DEFAULT_TOAST_MS }]);
			return id;
		},
		remove(id: number): void {
			update((list) => list.filter((t) => t.id !== id));
		}
	};
}

export const toasts = createToasts();
