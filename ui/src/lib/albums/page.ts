// What the album page loads and derives: the album and its tracks through the view cache (a
// stale entry shows at once and is replaced by the refresh), and the related albums and artists.
import { writable } from 'svelte/store';
import { errorText, invoke } from '$lib/bridge';
import { getAlbum, getTracksByAlbum } from '$lib/library/loaders';
import { sharedCollator, sortKey } from '$lib/library/sort-key';
import type { Library } from '$lib/stores/library';
import { viewCache } from '$lib/stores/view-cache';
import { randomSample } from '$lib/tracks/queue-items';
import type { TrackRow } from '$lib/tracks/row';
import type { AlbumRecord } from './list';
import { albumKey, albumTracksKey } from './prefetch';

export interface AlbumDetail extends AlbumRecord {
	notes?: string | null;
}

export interface AlbumPageState {
	albumId: string | null;
	album: AlbumDetail | null;
	/** null until loaded. */
	tracks: TrackRow[] | null;
	error: boolean;
}

const EMPTY: AlbumPageState = { albumId: null, album: null, tracks: null, error: false };

export interface AlbumRequest {
	libraryId: number;
	albumId: string;
	profilId: number;
}

export type LoadOutcome = 'loaded' | 'error' | 'foreign' | 'stale';

export function createAlbumPage() {
	const state = writable<AlbumPageState>(EMPTY);
	let generation = 0;

	/** `navigate` receives "/" when the library is missing or belongs to another profile. */
	async function load(req: AlbumRequest, navigate: (path: string) => unknown): Promise<LoadOutcome> {
		const mine = ++generation;
		const current = () => mine === generation;
		state.update((s) => (s.albumId === req.albumId ? { ...s, error: false } : { ...EMPTY, albumId: req.albumId }));
		const library = await invoke<Library | null>('get_library', { libraryId: req.libraryId }).catch((e) => {
			console.warn('[album] get_library :', errorText(e));
			return null;
		});
		if (!current()) return 'stale';
		if (!library || library.profil_id !== req.profilId) {
			void navigate('/');
			return 'foreign';
		}
		const put = (patch: Partial<AlbumPageState>) => {
			if (current()) state.update((s) => ({ ...s, ...patch }));
		};
		const [album, tracks] = await Promise.all([
			viewCache
				.lire<AlbumDetail>(albumKey(req.albumId), () => getAlbum<AlbumDetail>(req.albumId), (fresh) => put({ album: fresh }))
				.catch((e) => (console.warn('[album] chargement :', errorText(e)), null)),
			viewCache
				.lire<TrackRow[]>(albumTracksKey(req.albumId), () => getTracksByAlbum<TrackRow[]>(req.libraryId, req.albumId), (fresh) => put({ tracks: fresh }))
				.catch((e) => (console.warn('[album] morceaux :', errorText(e)), null))
		]);
		if (!current()) return 'stale';
		if (!album) {
			state.update((s) => ({ ...s, album: null, tracks: null, error: true }));
			return 'error';
		}
		state.update((s) => ({ ...s, album, tracks: Array.isArray(tracks) ? tracks : [], error: false }));
		return 'loaded';
	}

	/** The album record again (after its cover changed), into the cache too. */
	async function reloadAlbum(albumId: string): Promise<void> {
		const album = await getAlbum<AlbumDetail>(albumId).catch(() => null);
		if (!album) return;
		viewCache.set(albumKey(albumId), album);
		state.update((s) => (s.albumId === albumId ? { ...s, album } : s));
	}

	return { subscribe: state.subscribe, load, reloadAlbum };
}

/** The header's type label key. */
export function typeKey(type: string | null | undefined): string {
	const keys: Record<string, string> = { single: 'album_view.type_single', ep: 'album_view.type_ep', compilation: 'album_view.type_compilation' };
	return keys[type ?? ''] ?? 'album_view.type_album';
}

/** Up to four distinct trimmed genres of the tracks, else the album's. */
export function genrePills(tracks: readonly TrackRow[], albumGenre: string | null | undefined): string[] {
	const out: string[] = [];
	for (const t of tracks) {
		const g = (t.genre ?? '').trim();
		if (g !== '' && !out.includes(g)) out.push(g);
		if (out.length === 4) break;
	}
	if (out.length > 0) return out;
	const own = (albumGenre ?? '').trim();
	return own ? [own] : [];
}

/** The previous/next order: the list's when it is this library's and holds the album, else by title key. */
export function pageOrder(
	ordre: { libraryId: number | null; ids: readonly string[] },
	libraryId: number,
	albumId: string,
	albums: readonly AlbumRecord[],
	locale = 'fr'
): readonly string[] {
	if (ordre.libraryId === libraryId && ordre.ids.includes(albumId)) return ordre.ids;
	const c = sharedCollator(locale);
	return albums
		.map((a) => ({ id: a.id, key: sortKey(a.title) }))
		.sort((a, b) => c.compare(a.key, b.key))
		.map((a) => a.id);
}

export type OtherSort = 'year' | 'title';

/** The artist's other albums, newest first (then title key) or by title key. */
export function otherAlbums<A extends AlbumRecord>(albums: readonly A[], album: AlbumRecord, sort: OtherSort, locale = 'fr'): A[] {
	if (!album.artist_id) return [];
	const c = sharedCollator(locale);
	const byTitle = (a: A, b: A) => c.compare(sortKey(a.title), sortKey(b.title));
	return albums
		.filter((a) => a.artist_id === album.artist_id && a.id !== album.id)
		.sort(sort === 'year' ? (a, b) => (Number(b.year) || 0) - (Number(a.year) || 0) || byTitle(a, b) : byTitle);
}

export const RELATED_SAMPLE = 10;

/** Albums of the same genre (without case) by another artist. */
export function sameGenre<A extends AlbumRecord>(albums: readonly A[], album: AlbumRecord): A[] {
	const genre = (album.genre ?? '').trim().toLowerCase();
	if (genre === '') return [];
	const artist = album.artist_id ?? album.artist ?? null;
	return albums.filter((a) => a.id !== album.id && (a.genre ?? '').trim().toLowerCase() === genre && (a.artist_id ?? a.artist ?? null) !== artist);
}

/** Random samples of 10 of those albums and of their artists. */
export function similarSamples<A extends AlbumRecord, P extends { id: string }>(
	albums: readonly A[],
	artists: readonly P[],
	album: AlbumRecord,
	random: () => number = Math.random
): { albums: A[]; artists: P[] } {
	const pool = sameGenre(albums, album);
	const ids = new Set(pool.map((a) => a.artist_id).filter((id): id is string => !!id));
	return {
		albums: randomSample(pool, RELATED_SAMPLE, random),
		artists: randomSample(
			artists.filter((p) => ids.has(p.id)),
			RELATED_SAMPLE,
			random
		)
	};
}
