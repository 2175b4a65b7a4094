// The genre page: its tracks (newest load wins), its albums among the library's, the view
// chosen by `vue`, and the album and track sorts.
import { writable } from 'svelte/store';
import type { AlbumRecord } from '$lib/albums/list';
import { errorText, invoke } from '$lib/bridge';
import { formatNumber, plural } from '$lib/i18n';
import { sharedCollator, sortKey } from '$lib/library/sort-key';
import { clearTagCache } from '$lib/tracks/tag-cache';
import type { TrackRow } from '$lib/tracks/row';

export type GenreView = 'albums' | 'morceaux' | 'artistes';
export const GENRE_VIEWS: readonly GenreView[] = ['albums', 'morceaux', 'artistes'];
export const VIEW_PARAM = 'vue';

/** The view asked by the query parameter, else albums when there are any, else tracks. */
export function genreView(param: string | null | undefined, albumCount: number): GenreView {
	if (GENRE_VIEWS.includes(param as GenreView)) return param as GenreView;
	return albumCount > 0 ? 'albums' : 'morceaux';
}

const genreKey = (g: string | null | undefined) => (g ?? '').trim().toLowerCase();

/** The albums whose genre is `genre`, case ignored. */
export function genreAlbums<A extends AlbumRecord>(albums: readonly A[], genre: string): A[] {
	const key = genreKey(genre);
	if (key === '') return [];
	return albums.filter((a) => genreKey(a.genre) === key);
}

const yearOf = (v: unknown): number => {
	const n = typeof v === 'number' ? v : parseInt(String(v ?? ''), 10);
	return Number.isFinite(n) && n > 0 ? n : 0;
};

export type GenreAlbumSort = 'year' | 'title' | 'artist';

/** Newest first then title; title; artist then newest first. */
export function sortGenreAlbums<A extends AlbumRecord>(albums: readonly A[], sort: GenreAlbumSort, locale = 'fr'): A[] {
	const c = sharedCollator(locale);
	const title = (a: A, b: A) => c.compare(sortKey(a.title), sortKey(b.title));
	const newest = (a: A, b: A) => yearOf(b.year) - yearOf(a.year);
	const compare: Record<GenreAlbumSort, (a: A, b: A) => number> = {
		year: (a, b) => newest(a, b) || title(a, b),
		title: (a, b) => title(a, b) || newest(a, b),
		artist: (a, b) => c.compare(sortKey(a.artist), sortKey(b.artist)) || newest(a, b) || title(a, b)
	};
	return [...albums].sort(compare[sort]);
}

export type GenreTrackSort = 'title' | 'artist' | 'year' | 'added';

export interface GenreTrackSortState {
	key: GenreTrackSort;
	direction: 'asc' | 'desc';
}

export const DEFAULT_GENRE_TRACK_SORT: GenreTrackSortState = { key: 'title', direction: 'asc' };

/** The same key turns the direction; another starts descending for year and date added, else ascending. */
export function chooseGenreTrackSort(current: GenreTrackSortState, key: GenreTrackSort): GenreTrackSortState {
	if (key === current.key) return { key, direction: current.direction === 'asc' ? 'desc' : 'asc' };
	return { key, direction: key === 'year' || key === 'added' ? 'desc' : 'asc' };
}

/** The track table's column of each sort. */
export const TRACK_SORT_COLUMN: Record<GenreTrackSort, string> = { title: 'title', artist: 'artist', year: 'year', added: 'created_at' };

/** The sort a click on a column header asks for, when the page offers it. */
export function sortOfColumn(column: string): GenreTrackSort | null {
	const found = (Object.entries(TRACK_SORT_COLUMN) as [GenreTrackSort, string][]).find(([, c]) => c === column);
	return found ? found[0] : null;
}

const artistOf = (t: TrackRow) => t.artist_name ?? t.artist ?? '';
const addedOf = (t: TrackRow) => t.created_at ?? '';

/** Sorted by the key in the direction, then by title key ascending; stable. */
export function sortGenreTracks<T extends TrackRow>(tracks: readonly T[], sort: GenreTrackSortState, locale = 'fr'): T[] {
	const c = sharedCollator(locale);
	const sign = sort.direction === 'desc' ? -1 : 1;
	const byKey = (a: string | null | undefined, b: string | null | undefined) => c.compare(sortKey(a), sortKey(b));
	const first: Record<GenreTrackSort, (a: T, b: T) => number> = {
		title: (a, b) => byKey(a.title ?? a.filename, b.title ?? b.filename),
		artist: (a, b) => byKey(artistOf(a), artistOf(b)),
		year: (a, b) => yearOf(a.year) - yearOf(b.year),
		added: (a, b) => (addedOf(a) < addedOf(b) ? -1 : addedOf(a) > addedOf(b) ? 1 : 0)
	};
	const keyed = tracks.map((t, i) => ({ t, i }));
	keyed.sort((a, b) => sign * first[sort.key](a.t, b.t) || byKey(a.t.title ?? a.t.filename, b.t.title ?? b.t.filename) || a.i - b.i);
	return keyed.map((k) => k.t);
}

/** The first `n` covers of the albums, in their order. */
export function albumCovers(albums: readonly AlbumRecord[], n = 4): string[] {
	return albums.map((a) => a.cover_url).filter((c): c is string => !!c).slice(0, n);
}

export interface GenrePageState {
	/** The library and genre the state is for. */
	libraryId: number | null;
	genre: string | null;
	/** null until the first answer. */
	tracks: TrackRow[] | null;
	error: boolean;
}

export function createGenrePage() {
	const state = writable<GenrePageState>({ libraryId: null, genre: null, tracks: null, error: false });
	let generation = 0;

	/** Loads the genre's tracks; resolves false when a newer load overtook it. */
	async function load(libraryId: number, genre: string): Promise<boolean> {
		const mine = ++generation;
		state.update((s) => (s.libraryId === libraryId && s.genre === genre ? { ...s, error: false } : { libraryId, genre, tracks: null, error: false }));
		try {
			const tracks = await invoke<TrackRow[] | null>('get_tracks_by_genre', { libraryId, genre });
			if (mine !== generation) return false;
			clearTagCache();
			state.set({ libraryId, genre, tracks: Array.isArray(tracks) ? tracks.map((t) => ({ ...t, id: String(t.id) })) : [], error: false });
		} catch (e) {
			if (mine !== generation) return false;
			console.error('[genre] chargement :', errorText(e));
			state.set({ libraryId, genre, tracks: null, error: true });
		}
		return true;
	}

	return { subscribe: state.subscribe, load };
}

export const genresHref = (libraryId: number) => `/library/${libraryId}/genres`;

/** A genre's page; the name is one path segment, whatever it holds ("R&B/Soul", "100%"). */
export const genreHref = (libraryId: number, name: string) => `${genresHref(libraryId)}/${encodeURIComponent(name)}`;

/** The albums list showing the albums without a genre. */
export const untaggedHref = (libraryId: number, noGenre: string) => `/library/${libraryId}/albums?genre=${encodeURIComponent(noGenre)}`;

/** "120 titres · 9 albums": the track and album counts with their units. */
export function genreCounts(tracks: number, albums: number, tr: (key: string) => string, locale: string): string {
	return [
		`${formatNumber(tracks, locale)} ${tr(plural(tracks, 'library_head.tracks_one', 'library_head.tracks_n'))}`,
		`${formatNumber(albums, locale)} ${tr(plural(albums, 'library_head.albums_one', 'library_head.albums_n'))}`
	].join(' · ');
}
