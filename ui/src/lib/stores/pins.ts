// Albums and artists pinned to the sidebar, for one library at a time.
import { get, writable } from 'svelte/store';
import { errorText, invoke } from '$lib/bridge';

export type PinKind = 'album' | 'artist';

/** The backend's pin record. */
export interface LibraryPin {
	kind: PinKind;
	id: string;
	title: string;
	subtitle: string | null;
	cover: string | null;
}

export interface PinsState {
	libraryId: number | null;
	pins: LibraryPin[];
}

function createPinsStore() {
	const state = writable<PinsState>({ libraryId: null, pins: [] });
	let generation = 0;

	/** Loads the pins of a library; only the newest answer is kept. */
	async function load(libraryId: number | null | undefined): Promise<void> {
		const mine = ++generation;
		if (libraryId === null || libraryId === undefined) {
			state.set({ libraryId: null, pins: [] });
			return;
		}
		state.update((s) => (s.libraryId === libraryId ? s : { libraryId, pins: [] }));
		try {
			const pins = await invoke<LibraryPin[] | null>('get_library_pins', { libraryId });
			if (mine !== generation) return;
			state.set({ libraryId, pins: Array.isArray(pins) ? pins : [] });
		} catch (e) {
			if (mine === generation) console.error('Épingles :', errorText(e));
		}
	}

	/** Pins or unpins; reloads when the store holds that library. Errors reach the caller. */
	async function setPinned(kind: PinKind, libraryId: number, itemId: string, pinned: boolean): Promise<void> {
		const verb = pinned ? 'pin' : 'unpin';
		if (kind === 'album') await invoke(`${verb}_album`, { libraryId, albumId: itemId });
		else await invoke(`${verb}_artist`, { libraryId, artistId: itemId });
		if (get(state).libraryId === libraryId) await load(libraryId);
	}

	return { subscribe: state.subscribe, load, setPinned };
}

export const pinsStore = createPinsStore();

export function isPinned(s: PinsState, kind: PinKind, id: string): boolean {
	return s.pins.some((p) => p.kind === kind && p.id === id);
}

/** Hue of a title for its placeholder colour: h = h·31 + UTF-16 unit, unsigned 32-bit, then mod 360. */
export function titleHue(title: string | null | undefined): number {
	const text = title ?? '';
	let h = 0;
	for (let i = 0; i < text.length; i++) h = (Math.imul(h, 31) + text.charCodeAt(i)) >>> 0;
	return h % 360;
}
