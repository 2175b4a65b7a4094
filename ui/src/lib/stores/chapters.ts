// The chapters of the playing episode.
import { writable } from 'svelte/store';
import { invoke } from '$lib/bridge';

export interface Chapter {
	start: number;
	title: string;
	url: string | null;
}

export interface ChaptersState {
	path: string | null;
	list: Chapter[];
	open: boolean;
}

const EMPTY: ChaptersState = Object.freeze({ path: null, list: [], open: false }) as ChaptersState;

function createChapters() {
	const state = writable<ChaptersState>(EMPTY);
	let value: ChaptersState = EMPTY;
	state.subscribe((v) => (value = v));
	return {
		subscribe: state.subscribe,
		/** Asks for the path's chapters; a failure is an empty list; a late answer for another path is dropped. */
		async load(path: string): Promise<void> {
			state.set({ path, list: [], open: false });
			let list: Chapter[] = [];
			try {
				const answer = await invoke<Chapter[] | null>('podcast_chapters', { path });
				if (Array.isArray(answer)) list = answer;
			} catch {
				list = [];
			}
			if (value.path === path) state.set({ ...value, list });
		},
		clear(): void {
			if (value !== EMPTY) state.set(EMPTY);
		},
		setOpen(open: boolean): void {
			state.set({ ...value, open });
		}
	};
}

export const chapters = createChapters();

/** The chapter playing at `position`: the last one starting at most 0.25 s later; −1 for none. */
export function currentChapter(list: readonly Chapter[], position: number): number {
	let found = -1;
	for (let i = 0; i < list.length; i++) {
		if (list[i].start > position + 0.25) break;
		found = i;
	}
	return found;
}
