// The albums list: sort keys, sorts, combined filters and the order the album page follows.
import { writable } from 'svelte/store';
import { searchFold } from '$lib/search/fold';
import { readStorage, writeStorage } from '$lib/storage';
import { sharedCollator, sortKey, sortLetter } from '$lib/library/sort-key';
import { albumShortQuality } from './facts';

/** The album list record fields the list reads. */
export interface AlbumRecord {
	id: string;
	library_id?: number;
	title: string;
	artist?: string | null;
	artist_id?: string | null;
	year?: number | string | null;
	genre?: string | null;
	cover_url?: string | null;
	album_type?: string | null;
	total_tracks?: number | null;
	total_duration?: number | null;
	created_at?: string | null;
	max_bits?: number | null;
	max_sample_rate?: number | null;
}

export type AlbumSort = 'title' | 'artist' | 'year' | 'added';
const SORTS: readonly AlbumSort[] = ['title', 'artist', 'year', 'added'];
export const SORT_STORAGE_KEY = 'albums:tri';

export function readAlbumSort(): AlbumSort {
	const v = readStorage(SORT_STORAGE_KEY);
	return SORTS.includes(v as AlbumSort) ? (v as AlbumSort) : 'title';
}

export function writeAlbumSort(sort: AlbumSort): void {
	writeStorage(SORT_STORAGE_KEY, sort);
}

export interface KeyedAlbum<A extends AlbumRecord = AlbumRecord> {
	album: A;
	key: string;
	letter: string;
	search: string;
}

export function keyAlbums<A extends AlbumRecord>(albums: readonly A[]): KeyedAlbum<A>[] {
	return albums.map((album) => {
		const key = sortKey(album.title);
		return {
			album,
			key,
			letter: sortLetter(album.title),
			search: searchFold([album.title, album.artist ?? '', album.genre ?? ''].join(' '))
		};
	});
}

const yearOf = (a: AlbumRecord) => Number(a.year) || 0;

export function sortAlbums<A extends AlbumRecord>(items: readonly KeyedAlbum<A>[], sort: AlbumSort, locale = 'fr'): KeyedAlbum<A>[] {
	const c = sharedCollator(locale);
	const byKey = (a: KeyedAlbum<A>, b: KeyedAlbum<A>) => c.compare(a.key, b.key);
	const compare: Record<AlbumSort, (a: KeyedAlbum<A>, b: KeyedAlbum<A>) => number> = {
		title: byKey,
		artist: (a, b) => c.compare(a.album.artist ?? '', b.album.artist ?? '') || byKey(a, b),
		year: (a, b) => yearOf(b.album) - yearOf(a.album) || byKey(a, b),
		added: (a, b) => {
			const x = a.album.created_at ?? '';
			const y = b.album.created_at ?? '';
			return x < y ? 1 : x > y ? -1 : 0;
		}
	};
	return [...items].sort(compare[sort]);
}

export interface AlbumFilters {
	/** The applied search text. */
	query: string;
	hires: boolean;
	compilations: boolean;
	noCover: boolean;
	/** Lower-cased genre, "" for albums without one, null for all. */
	genre: string | null;
	year: number | null;
}

export const NO_FILTERS: AlbumFilters = { query: '', hires: false, compilations: false, noCover: false, genre: null, year: null };

export function filterAlbums<A extends AlbumRecord>(items: readonly KeyedAlbum<A>[], f: AlbumFilters): KeyedAlbum<A>[] {
	const q = searchFold(f.query.trim());
	return items.filter(({ album: a, search }) => {
		if (q !== '' && !search.includes(q)) return false;
		if (f.hires && albumShortQuality(a.max_bits, a.max_sample_rate) === '') return false;
		if (f.compilations && a.album_type !== 'compilation') return false;
		if (f.noCover && a.cover_url) return false;
		if (f.genre !== null && (a.genre ?? '').trim().toLowerCase() !== f.genre) return false;
		if (f.year !== null && yearOf(a) !== f.year) return false;
		return true;
	});
}

export function filtersActive(f: AlbumFilters): boolean {
	return f.query.trim() !== '' || f.hires || f.compilations || f.noCover || f.genre !== null || f.year !== null;
}

/** Only the year filter is set: the empty result names the year. */
export function onlyYear(f: AlbumFilters): boolean {
	return f.year !== null && filtersActive({ ...f, year: null }) === false;
}

/** The ids the albums list shows, in display order; the album page's previous and next follow it. */
export const ordreAlbums = writable<{ libraryId: number | null; ids: string[] }>({ libraryId: null, ids: [] });

/** Previous and next ids around an album in an order. */
export function neighbours(ids: readonly string[], id: string): { prev: string | null; next: string | null } {
	const i = ids.indexOf(id);
	if (i < 0) return { prev: null, next: null };
	return { prev: i > 0 ? ids[i - 1] : null, next: i < ids.length - 1 ? ids[i + 1] : null };
}
