// The genres list: records, the stored sort, filters, sorts, a genre's share of the library
// and the no-genre pseudo-genre gathered from the library's albums.
import { formatNumber } from '$lib/i18n';
import { sharedCollator, sortKey } from '$lib/library/sort-key';
import { readStorage, writeStorage } from '$lib/storage';
import type { AlbumView } from '$lib/stores/library';

/** A genre of `get_genres`. */
export interface GenreRecord {
	name: string;
	total_albums: number;
	total_tracks: number;
	last_played_at: string | null;
	covers: string[];
	top_artists: string[];
}

/** The genre value of the albums filter for albums without a genre. */
export const NO_GENRE = '__sans__';

export type GenreSort = 'tracks' | 'albums' | 'name' | 'recent';
const SORTS: readonly GenreSort[] = ['tracks', 'albums', 'name', 'recent'];
export const GENRE_SORT_STORAGE_KEY = 'genres:tri';

export function readGenreSort(): GenreSort {
	const v = readStorage(GENRE_SORT_STORAGE_KEY);
	return SORTS.includes(v as GenreSort) ? (v as GenreSort) : 'tracks';
}

export function writeGenreSort(sort: GenreSort): void {
	writeStorage(GENRE_SORT_STORAGE_KEY, sort);
}

/** The track count a genre needs to be one of the main ones: 50, or 3 % of a larger library. */
export function mainThreshold(libraryTracks: number): number {
	return Math.max(50, Math.ceil((Math.max(0, libraryTracks) * 3) / 100));
}

/** Lower-cased, without accents: what the search compares. */
export const folded = (text: string | null | undefined) =>
	(text ?? '').normalize('NFD').replace(/\p{M}/gu, '').toLowerCase();

export interface GenreFilters {
	query: string;
	/** Only the main genres. */
	main: boolean;
	libraryTracks: number;
}

/** The genres whose name or top artists (joined by ", ") hold the query, and the main ones only on request. */
export function filterGenres<G extends GenreRecord>(genres: readonly G[], f: GenreFilters): G[] {
	const q = folded(f.query.trim());
	const threshold = mainThreshold(f.libraryTracks);
	return genres.filter((g) => {
		if (f.main && (Number(g.total_tracks) || 0) < threshold) return false;
		if (q === '') return true;
		return folded(g.name).includes(q) || folded((g.top_artists ?? []).join(', ')).includes(q);
	});
}

/** Counts most first, names by their key, last played most recent first; ties by name key. */
export function sortGenres<G extends GenreRecord>(genres: readonly G[], sort: GenreSort, locale = 'fr'): G[] {
	const c = sharedCollator(locale);
	const keyed = genres.map((g) => ({ g, key: sortKey(g.name) }));
	const byName = (a: (typeof keyed)[number], b: (typeof keyed)[number]) => c.compare(a.key, b.key);
	const count = (g: G) => Number(sort === 'albums' ? g.total_albums : g.total_tracks) || 0;
	const played = (g: G) => g.last_played_at ?? '';
	const first = {
		tracks: (a: G, b: G) => count(b) - count(a),
		albums: (a: G, b: G) => count(b) - count(a),
		name: () => 0,
		recent: (a: G, b: G) => (played(a) < played(b) ? 1 : played(a) > played(b) ? -1 : 0)
	}[sort];
	return keyed.sort((a, b) => first(a.g, b.g) || byName(a, b)).map((k) => k.g);
}

/** The genre's percentage of the library's tracks: one decimal below 1 %, none otherwise. */
export function genreShare(tracks: number, total: number, locale: string): string {
	const p = total > 0 ? (Math.max(0, tracks) * 100) / total : 0;
	const digits = p > 0 && p < 1 ? 1 : 0;
	return formatNumber(p, locale, { minimumFractionDigits: digits, maximumFractionDigits: digits });
}

export interface UntaggedAlbums {
	count: number;
	tracks: number;
	/** The first four covers. */
	covers: string[];
}

/** The albums without a genre: their number, their tracks and their first four covers. */
export function untaggedAlbums(albums: readonly AlbumView[]): UntaggedAlbums {
	let count = 0;
	let tracks = 0;
	const covers: string[] = [];
	for (const album of albums) {
		const genre = album.genre;
		if (typeof genre === 'string' && genre.trim() !== '') continue;
		count++;
		tracks += Number(album.total_tracks) || 0;
		if (album.cover_url && covers.length < 4) covers.push(album.cover_url);
	}
	return { count, tracks, covers };
}
