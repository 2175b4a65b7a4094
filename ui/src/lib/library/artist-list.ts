// The artists list and its composers mode: records, sorts, filters, the mode chosen from
// `artists_tab`, the composers of a library and their portraits as they arrive.
import { errorText, invoke } from '$lib/bridge';
import { searchFold } from '$lib/search/fold';
import { formatNumber, plural } from '$lib/i18n';
import { readStorage, writeStorage } from '$lib/storage';
import { sharedCollator, sortKey, sortLetter } from '$lib/library/sort-key';

/** An artist of `get_artists`. */
export interface ArtistRecord {
	id: string;
	name: string;
	total_albums?: number | null;
	total_tracks?: number | null;
	total_duration?: number | null;
	thumbnail_path?: string | null;
}

/** A composer of `get_composers`. */
export interface ComposerRecord {
	name: string;
	thumbnail_path?: string | null;
	total_albums?: number | null;
	total_tracks?: number | null;
}

export type PeopleSort = 'name' | 'albums' | 'tracks' | 'duration';
const SORTS: readonly PeopleSort[] = ['name', 'albums', 'tracks', 'duration'];
export const ARTIST_SORT_STORAGE_KEY = 'artistes:tri';

export function readArtistSort(): PeopleSort {
	const v = readStorage(ARTIST_SORT_STORAGE_KEY);
	return SORTS.includes(v as PeopleSort) ? (v as PeopleSort) : 'name';
}

export function writeArtistSort(sort: PeopleSort): void {
	writeStorage(ARTIST_SORT_STORAGE_KEY, sort);
}

/** The search field waits this long after the last key. */
export const FILTER_DELAY_MS = 150;

export interface Person {
	name: string;
	total_albums?: number | null;
	total_tracks?: number | null;
	total_duration?: number | null;
}

export interface KeyedPerson<P extends Person = Person> {
	item: P;
	key: string;
	letter: string;
	search: string;
}

export function keyPeople<P extends Person>(items: readonly P[]): KeyedPerson<P>[] {
	return items.map((item) => ({ item, key: sortKey(item.name), letter: sortLetter(item.name), search: searchFold(item.name ?? '') }));
}

const TOTAL: Record<Exclude<PeopleSort, 'name'>, keyof Person> = {
	albums: 'total_albums',
	tracks: 'total_tracks',
	duration: 'total_duration'
};

/** By name key, or by the chosen total (most first) then name key. */
export function sortPeople<P extends Person>(items: readonly KeyedPerson<P>[], sort: PeopleSort, locale = 'fr'): KeyedPerson<P>[] {
	const c = sharedCollator(locale);
	const byName = (a: KeyedPerson<P>, b: KeyedPerson<P>) => c.compare(a.key, b.key);
	if (sort === 'name') return [...items].sort(byName);
	const field = TOTAL[sort];
	const total = (p: KeyedPerson<P>) => Number(p.item[field]) || 0;
	return [...items].sort((a, b) => total(b) - total(a) || byName(a, b));
}

/** The lower-cased name holds the query; with `noPortrait` only those without a portrait stay. */
export function filterPeople<P extends Person>(
	items: readonly KeyedPerson<P>[],
	query: string,
	noPortrait: boolean,
	portrait: (item: P) => string | null
): KeyedPerson<P>[] {
	const q = searchFold(query.trim());
	return items.filter((p) => (q === '' || p.search.includes(q)) && (!noPortrait || !portrait(p.item)));
}

export type ListMode = 'artists' | 'composers';

/** Composers only when chosen and there is at least one. */
export function listMode(tab: string | null | undefined, composerCount: number): ListMode {
	return tab === 'composers' && composerCount > 0 ? 'composers' : 'artists';
}

const normName = (s: string | null | undefined) => (s ?? '').trim().toLowerCase();

/** "composer-image-ready": every composer of that trimmed, lower-cased name takes the image. */
export function withComposerImage<C extends ComposerRecord>(composers: readonly C[], name: string, url: string): C[] {
	const wanted = normName(name);
	if (wanted === '' || !url) return [...composers];
	return composers.map((c) => (normName(c.name) === wanted ? { ...c, thumbnail_path: url } : c));
}

/** The library's composers; none for a media-server library or on failure. */
export async function loadComposers(library: { id: number; server_id?: number | null } | null | undefined): Promise<ComposerRecord[]> {
	if (!library || (library.server_id !== null && library.server_id !== undefined)) return [];
	try {
		const list = await invoke<ComposerRecord[] | null>('get_composers', { libraryId: library.id });
		return Array.isArray(list) ? list : [];
	} catch (e) {
		console.warn('[compositeurs] chargement :', errorText(e));
		return [];
	}
}

/** The composer page's address; the name is encoded. */
export { composerRoute as composerHref } from '$lib/components/library/composer-split';
export const artistHref = (libraryId: number, artistId: string) => `/library/${libraryId}/artists/${artistId}`;
export const artistsHref = (libraryId: number) => `/library/${libraryId}/artists`;

/** The composer's name from its route segment; a malformed escape is taken as written. */
export function composerFromRoute(segment: string): string {
	try {
		return decodeURIComponent(segment);
	} catch {
		return segment;
	}
}

/** "2 albums · 20 titres": the album and track counts with their units. */
export function peopleCounts(p: Person, tr: (key: string) => string, locale: string): string {
	const albums = Number(p.total_albums) || 0;
	const tracks = Number(p.total_tracks) || 0;
	return [
		`${formatNumber(albums, locale)} ${tr(plural(albums, 'library_head.albums_one', 'library_head.albums_n'))}`,
		`${formatNumber(tracks, locale)} ${tr(plural(tracks, 'library_head.tracks_one', 'library_head.tracks_n'))}`
	].join(' · ');
}
