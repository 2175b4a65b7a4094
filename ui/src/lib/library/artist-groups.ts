// The artist and composer pages' pure parts: track groups by album, year range, the track sort
// menu, the similar-artist filter, performers and the composer page's growing track limit.
import { discOrder } from '$lib/albums/track-order';
import type { AlbumRecord } from '$lib/albums/list';
import { sharedCollator, sortKey } from '$lib/library/sort-key';
import type { TrackRow } from '$lib/tracks/row';

/** An album of `get_albums_by_artist`: `participation` when the artist is only a guest. */
export interface ArtistAlbum extends AlbumRecord {
	participation?: boolean | null;
}

export type TrackSort = 'year' | 'album' | 'title';
export type Direction = 'asc' | 'desc';

export interface TrackSortState<K extends string = TrackSort> {
	key: K;
	direction: Direction;
}

/** The page opens sorted by year, newest first. */
export const DEFAULT_TRACK_SORT: TrackSortState = { key: 'year', direction: 'desc' };

/** The current key flips its direction; a new key starts descending for year, else ascending. */
export function chooseTrackSort<K extends string>(current: TrackSortState<K>, key: K): TrackSortState<K> {
	if (key === current.key) return { key, direction: current.direction === 'asc' ? 'desc' : 'asc' };
	return { key, direction: key === 'year' ? 'desc' : 'asc' };
}

export const isGroupedSort = (key: TrackSort) => key !== 'title';

export interface TrackGroup<T extends TrackRow = TrackRow> {
	/** The album id, else "?" followed by the album name. */
	key: string;
	album: ArtistAlbum | null;
	title: string;
	year: number | null;
	cover: string | null;
	tracks: T[];
}

const text = (v: unknown): string | null => (typeof v === 'string' && v.trim() !== '' ? v : null);
const yearNumber = (v: unknown): number | null => {
	const n = typeof v === 'number' ? v : parseInt(String(v ?? ''), 10);
	return Number.isFinite(n) && n > 0 ? n : null;
};

export const groupKey = (t: TrackRow): string => text(t.album_id) ?? `?${t.album ?? ''}`;

/**
 * Tracks grouped by album, each group's tracks by disc, number and file name; groups by year then
 * title key, or by title key alone, the direction applying to the first criterion. A group without
 * a year comes last either way.
 */
export function groupTracks<T extends TrackRow>(
	tracks: readonly T[],
	albums: readonly ArtistAlbum[],
	sort: TrackSortState,
	unknownAlbum: string,
	locale = 'fr'
): TrackGroup<T>[] {
	const byId = new Map(albums.map((a) => [a.id, a]));
	const buckets = new Map<string, T[]>();
	for (const t of tracks) {
		const key = groupKey(t);
		const bucket = buckets.get(key);
		if (bucket) bucket.push(t);
		else buckets.set(key, [t]);
	}
	const groups: TrackGroup<T>[] = [];
	for (const [key, members] of buckets) {
		const first = members[0];
		const album = (text(first.album_id) && byId.get(first.album_id as string)) || null;
		groups.push({
			key,
			album,
			title: text(album?.title) ?? text(first.album) ?? unknownAlbum,
			year: yearNumber(album?.year) ?? yearNumber(first.year),
			cover: text(album?.cover_url) ?? text(first.thumbnail_path),
			tracks: discOrder(members, locale)
		});
	}
	const c = sharedCollator(locale);
	const sign = sort.direction === 'desc' ? -1 : 1;
	const byTitle = (a: TrackGroup<T>, b: TrackGroup<T>) => c.compare(sortKey(a.title), sortKey(b.title));
	if (sort.key === 'album') return groups.sort((a, b) => sign * byTitle(a, b));
	return groups.sort((a, b) => {
		if (a.year === null || b.year === null) return a.year === b.year ? byTitle(a, b) : a.year === null ? 1 : -1;
		return sign * (a.year - b.year) || byTitle(a, b);
	});
}

/** After a sort choice or a new load only the first group is open. */
export function firstOpen(groups: readonly { key: string }[]): Set<string> {
	return new Set(groups.length > 0 ? [groups[0].key] : []);
}

/** The tracks of the open groups, in group order: what play-all and the selection follow. */
export function openTracks<T extends TrackRow>(groups: readonly TrackGroup<T>[], open: ReadonlySet<string>): T[] {
	return groups.filter((g) => open.has(g.key)).flatMap((g) => g.tracks);
}

export const ownAlbums = <A extends ArtistAlbum>(albums: readonly A[]): A[] => albums.filter((a) => a.participation !== true);
export const participations = <A extends ArtistAlbum>(albums: readonly A[]): A[] => albums.filter((a) => a.participation === true);

/** The own albums, by title key for the album and title sorts, else newest first then title key. */
export function discography<A extends ArtistAlbum>(albums: readonly A[], sort: TrackSort, locale = 'fr'): A[] {
	const c = sharedCollator(locale);
	const byTitle = (a: A, b: A) => c.compare(sortKey(a.title), sortKey(b.title));
	const own = ownAlbums(albums);
	if (sort !== 'year') return own.sort(byTitle);
	return own.sort((a, b) => (yearNumber(b.year) ?? 0) - (yearNumber(a.year) ?? 0) || byTitle(a, b));
}

/** The single year, or the first and last joined by " – "; empty without years. */
export function yearRange(albums: readonly { year?: number | string | null }[]): string {
	const years = albums.map((a) => yearNumber(a.year)).filter((y): y is number => y !== null);
	if (years.length === 0) return '';
	const lo = Math.min(...years);
	const hi = Math.max(...years);
	return lo === hi ? String(lo) : `${lo} – ${hi}`;
}

/** The `n` most frequent track genres, ties in order of first appearance. */
export function topGenres(tracks: readonly TrackRow[], n = 3): string[] {
	const counts = new Map<string, number>();
	for (const t of tracks) {
		const g = text(t.genre)?.trim();
		if (g) counts.set(g, (counts.get(g) ?? 0) + 1);
	}
	return [...counts].sort((a, b) => b[1] - a[1]).slice(0, n).map(([g]) => g);
}

const COMPILATION_NAMES = new Set([
	'various artist',
	'various artists',
	'va',
	'artiste divers',
	'artistes divers',
	'compilation',
	'compilations'
]);

export const SIMILAR_SHOWN = 10;

/** Similar artists without the various-artists and compilation names, at most 10. */
export function filterSimilar<A extends { name?: string | null }>(artists: readonly A[]): A[] {
	return artists.filter((a) => !COMPILATION_NAMES.has((a.name ?? '').trim().toLowerCase())).slice(0, SIMILAR_SHOWN);
}

const sameName = (a: string | null | undefined, b: string | null | undefined) =>
	(a ?? '').trim().toLowerCase() === (b ?? '').trim().toLowerCase();

/** The library artist carrying the composer's name (trimmed, case-insensitive), if any. */
export function composerArtist<A extends { name?: string | null }>(artists: readonly A[], composer: string): A | null {
	return artists.find((a) => sameName(a.name, composer)) ?? null;
}

export interface Performer {
	id: string | null;
	name: string;
	count: number;
}

/** The artists of the tracks but the composer's own, by number of tracks, most first, then by name key. */
export function performers(tracks: readonly TrackRow[], ownArtistId: string | null, composer: string, locale = 'fr'): Performer[] {
	const found = new Map<string, Performer>();
	for (const t of tracks) {
		const id = text(t.library_artist_id) ?? text(t.artist_id);
		const name = text(t.artist_name) ?? text(t.artist);
		if (!name) continue;
		if ((ownArtistId !== null && id === ownArtistId) || sameName(name, composer)) continue;
		const key = id ?? `?${name.trim().toLowerCase()}`;
		const p = found.get(key);
		if (p) p.count++;
		else found.set(key, { id, name, count: 1 });
	}
	const c = sharedCollator(locale);
	return [...found.values()].sort((a, b) => b.count - a.count || c.compare(sortKey(a.name), sortKey(b.name)));
}

/** The library albums holding any of the tracks, newest first then by title key. */
export function composerAlbums<A extends AlbumRecord>(albums: readonly A[], tracks: readonly TrackRow[], locale = 'fr'): A[] {
	const ids = new Set(tracks.map((t) => t.album_id).filter((id): id is string => !!id));
	const c = sharedCollator(locale);
	return albums
		.filter((a) => ids.has(a.id))
		.sort((a, b) => (yearNumber(b.year) ?? 0) - (yearNumber(a.year) ?? 0) || c.compare(sortKey(a.title), sortKey(b.title)));
}

/** Tracks shown at first on the composer page, and added by each "show more". */
export const TRACK_PAGE = 200;

export interface TrackLimit {
	/** The composer and view the limit was counted for. */
	key: string;
	limit: number;
}

/** The limit for `key`: kept while the key stays, back to 200 when the composer or the view changes. */
export function limitFor(state: TrackLimit | null, key: string): TrackLimit {
	return state && state.key === key ? state : { key, limit: TRACK_PAGE };
}

/** One more page. */
export const showMore = (state: TrackLimit): TrackLimit => ({ key: state.key, limit: state.limit + TRACK_PAGE });

/** How many tracks the next "show more" adds: at most 200. */
export const moreCount = (total: number, state: TrackLimit): number => Math.max(0, Math.min(TRACK_PAGE, total - state.limit));

/**
 * The library's artists among the tracks, most tracks first, then by name. The list's ids are
 * artists ids: a track's `artist_id`, never its library_artists row.
 */
export function trackArtists<A extends { id: string; name: string }>(tracks: readonly TrackRow[], artists: readonly A[], locale = 'fr'): A[] {
	const byId = new Map(artists.map((a) => [String(a.id), a]));
	const counts = new Map<string, number>();
	for (const t of tracks) {
		const id = t.artist_id;
		if (id == null || !byId.has(String(id))) continue;
		counts.set(String(id), (counts.get(String(id)) ?? 0) + 1);
	}
	const c = sharedCollator(locale);
	return [...counts]
		.sort((a, b) => b[1] - a[1] || c.compare(sortKey(byId.get(a[0])!.name), sortKey(byId.get(b[0])!.name)))
		.map(([id]) => byId.get(id)!);
}
