// The composer page: its tracks (newest load wins), portrait, view chosen by `vue` and track sorts.
import { writable } from 'svelte/store';
import { errorText, invoke } from '$lib/bridge';
import { clearTagCache } from '$lib/tracks/tag-cache';
import { discOrder } from '$lib/albums/track-order';
import { sharedCollator, sortKey } from '$lib/library/sort-key';
import type { TrackRow } from '$lib/tracks/row';
import type { TrackSortState } from './artist-groups';

export type ComposerView = 'albums' | 'morceaux' | 'interpretes';
const VIEWS: readonly ComposerView[] = ['albums', 'morceaux', 'interpretes'];
export const VIEW_PARAM = 'vue';

/** The view asked by the query parameter, else albums when there are any, else tracks. */
export function composerView(param: string | null | undefined, albumCount: number): ComposerView {
	if (VIEWS.includes(param as ComposerView)) return param as ComposerView;
	return albumCount > 0 ? 'albums' : 'morceaux';
}

export type ComposerSort = 'album' | 'title' | 'artist' | 'year';
export const DEFAULT_COMPOSER_SORT: TrackSortState<ComposerSort> = { key: 'album', direction: 'asc' };

const yearOf = (t: TrackRow) => parseInt(String(t.year ?? ''), 10) || 0;
const artistOf = (t: TrackRow) => t.artist_name ?? t.artist ?? '';

/** Album (then disc and number), title, artist or year, then title; stable. */
export function sortComposerTracks<T extends TrackRow>(tracks: readonly T[], sort: TrackSortState<ComposerSort>, locale = 'fr'): T[] {
	const c = sharedCollator(locale);
	const sign = sort.direction === 'desc' ? -1 : 1;
	const byKey = (a: string | null | undefined, b: string | null | undefined) => c.compare(sortKey(a), sortKey(b));
	const base = sort.key === 'album' ? discOrder(tracks, locale) : [...tracks];
	const first: Record<ComposerSort, (a: T, b: T) => number> = {
		album: (a, b) => byKey(a.album, b.album),
		title: (a, b) => byKey(a.title, b.title),
		artist: (a, b) => byKey(artistOf(a), artistOf(b)),
		year: (a, b) => yearOf(a) - yearOf(b)
	};
	const keyed = base.map((t, i) => ({ t, i }));
	keyed.sort((a, b) => sign * first[sort.key](a.t, b.t) || (sort.key === 'album' ? 0 : byKey(a.t.title, b.t.title)) || a.i - b.i);
	return keyed.map((k) => k.t);
}

export interface ComposerPageState {
	name: string | null;
	/** null until the first answer. */
	tracks: TrackRow[] | null;
	error: boolean;
}

export function createComposerPage() {
	const state = writable<ComposerPageState>({ name: null, tracks: null, error: false });
	let generation = 0;

	/** Loads the composer's tracks; resolves false when a newer load overtook it. */
	async function load(libraryId: number, name: string): Promise<boolean> {
		const mine = ++generation;
		state.update((s) => (s.name === name ? { ...s, error: false } : { name, tracks: null, error: false }));
		try {
			const tracks = await invoke<TrackRow[] | null>('get_tracks_by_composer', { libraryId, name });
			if (mine !== generation) return false;
			clearTagCache();
			state.set({ name, tracks: Array.isArray(tracks) ? tracks : [], error: false });
		} catch (e) {
			if (mine !== generation) return false;
			console.error('[compositeur] chargement :', errorText(e));
			state.set({ name, tracks: null, error: true });
		}
		return true;
	}

	return { subscribe: state.subscribe, load };
}

/** The portrait of a composer without one on its artist; null when none is found or on failure. */
export async function fetchComposerImage(name: string): Promise<string | null> {
	try {
		const path = await invoke<string | null>('fetch_composer_image', { name });
		return typeof path === 'string' && path !== '' ? path : null;
	} catch (e) {
		console.warn('[compositeur] portrait :', errorText(e));
		return null;
	}
}
