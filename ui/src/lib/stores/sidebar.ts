// The narrow-screen drawer and the request to organise the sidebar.
import { writable } from 'svelte/store';

export interface SidebarState {
	/** The drawer is out (it only shows while the window is narrow). */
	open: boolean;
	collapsed: boolean;
}

function createSidebarStore() {
	const { subscribe, update } = writable<SidebarState>({ open: true, collapsed: false });
	return {
		subscribe,
		toggle: () => update((s) => ({ ...s, open: !s.open })),
		open: () => update((s) => ({ ...s, open: true })),
		close: () => update((s) => ({ ...s, open: false })),
		toggleCollapse: () => update((s) => ({ ...s, collapsed: !s.collapsed }))
	};
}

export const sidebarStore = createSidebarStore();

/** Set to true to ask the sidebar for its organise mode; the sidebar puts it back at once. */
export const sidebarOrganize = writable(false);
