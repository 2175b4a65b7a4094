// The news of the running version: opened once, hidden at start-up on request, open or not.
import { writable, type Readable } from 'svelte/store';
import { readStorage, writeStorage } from '$lib/storage';
import { slidesOf } from './slides';

export const VIEWED_KEY = 'kv-whatsnew-viewed';
export const HIDDEN_KEY = 'kv-whatsnew-hidden';

export interface WhatsNewState {
	viewed: boolean;
	hidden: boolean;
	open: boolean;
}

export interface WhatsNew extends Readable<WhatsNewState> {
	readonly version: string;
	readonly hasSlides: boolean;
	markViewed(): void;
	setHidden(flag: boolean): void;
	setOpen(flag: boolean): void;
}

export function createWhatsNew(version: string): WhatsNew {
	const state = writable<WhatsNewState>({
		viewed: readStorage(VIEWED_KEY) === version,
		hidden: readStorage(HIDDEN_KEY) === version,
		open: false
	});
	return {
		subscribe: state.subscribe,
		version,
		hasSlides: slidesOf(version).length > 0,
		markViewed() {
			writeStorage(VIEWED_KEY, version);
			state.update((s) => ({ ...s, viewed: true }));
		},
		setHidden(flag) {
			writeStorage(HIDDEN_KEY, flag ? version : '');
			state.update((s) => ({ ...s, hidden: flag }));
		},
		setOpen(flag) {
			state.update((s) => ({ ...s, open: flag }));
		}
	};
}

export const whatsNew: WhatsNew = createWhatsNew(typeof __KV_VERSION__ === 'undefined' ? '0.0.0' : __KV_VERSION__);
