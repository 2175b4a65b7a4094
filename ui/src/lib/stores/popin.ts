// The dialog host's state: one dialog at a time, with one close guard held beside the state.
import { writable } from 'svelte/store';
import type { Component } from 'svelte';

export type PopinSize = 'md' | 'lg' | 'xl' | 'xxl';

// Dialog components take their own props; the host hands them over untyped.
// eslint-disable-next-line @typescript-eslint/no-explicit-any
export type PopinComponent = Component<any>;

export interface PopinState {
	isOpen: boolean;
	title: string;
	component: PopinComponent | null;
	props: Record<string, unknown>;
	size: PopinSize;
	/** No inner spacing: the component fills a bare column. */
	flush: boolean;
	/** No header; implies flush. */
	bare: boolean;
	icon?: string;
}

export interface PopinOptions {
	size?: PopinSize;
	flush?: boolean;
	bare?: boolean;
	icon?: string;
}

/** A close request passes when the guard answers true. */
export type CloseGuard = () => boolean | Promise<boolean>;

/** The panel's maximum width in pixels by size; any other size reads as "md". */
export const POPIN_WIDTHS: Record<PopinSize, number> = { md: 448, lg: 672, xl: 768, xxl: 980 };

export function popinWidth(size: string | undefined): number {
	return POPIN_WIDTHS[size as PopinSize] ?? POPIN_WIDTHS.md;
}

const CLOSED: PopinState = { isOpen: false, title: '', component: null, props: {}, size: 'md', flush: false, bare: false };

function createPopinStore() {
	const { subscribe, set } = writable<PopinState>(CLOSED);
	let guardFn: CloseGuard | null = null;
	// Counts dialogs, so that a guard answering late cannot close the dialog shown after it.
	let shown = 0;

	function close(): void {
		guardFn = null;
		shown++;
		set(CLOSED);
	}

	return {
		subscribe,

		/** Shows `component` with `props`, replacing any dialog shown and dropping its guard. */
		open(title: string, component: PopinComponent, props: Record<string, unknown> = {}, options: PopinOptions = {}): void {
			guardFn = null;
			shown++;
			const bare = options.bare === true;
			set({
				isOpen: true,
				title,
				component,
				props,
				size: options.size ?? 'md',
				flush: bare || options.flush === true,
				bare,
				icon: options.icon
			});
		},

		/** Installs the test a close request must pass; the result removes it if still installed. */
		guard(test: CloseGuard): () => void {
			guardFn = test;
			return () => {
				if (guardFn === test) guardFn = null;
			};
		},

		/** Closes when no guard is installed or the guard allows it; resolves with whether it closed. */
		async requestClose(): Promise<boolean> {
			const test = guardFn;
			if (!test) {
				close();
				return true;
			}
			const dialog = shown;
			let allowed = false;
			try {
				allowed = (await test()) === true;
			} catch (e) {
				console.error('[popin] garde de fermeture :', e);
			}
			if (!allowed || dialog !== shown) return false;
			close();
			return true;
		},

		/** Closes at once and drops the guard. */
		close
	};
}

export const popinStore = createPopinStore();
