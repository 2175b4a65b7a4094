// The list page's rules: the filter, the kind and the sort of the playlists.
import { compareTitles } from '$lib/library/sort-key';
import { readStorage, writeStorage } from '$lib/storage';
import type { Playlist } from '$lib/stores/playlists';

export type PlaylistKind = 'toutes' | 'classiques' | 'auto';
export type PlaylistSort = 'recent' | 'name' | 'size' | 'sidebar';

export const PLAYLIST_KINDS: readonly PlaylistKind[] = ['toutes', 'classiques', 'auto'];
export const PLAYLIST_SORTS: readonly PlaylistSort[] = ['recent', 'name', 'size', 'sidebar'];

/** Local-storage key of the list page's sort. */
export const PLAYLIST_SORT_STORAGE = 'playlists:tri';

const isSort = (v: unknown): v is PlaylistSort => PLAYLIST_SORTS.includes(v as PlaylistSort);

/** The stored sort; any other value (or unreadable storage) is "recent". */
export function readPlaylistSort(): PlaylistSort {
	const v = readStorage(PLAYLIST_SORT_STORAGE);
	return isSort(v) ? v : 'recent';
}

export function writePlaylistSort(sort: PlaylistSort): void {
	writeStorage(PLAYLIST_SORT_STORAGE, sort);
}

type Filtered = Pick<Playlist, 'name' | 'description' | 'is_smart'>;

/** A filter is active when the text is not blank or the kind is not "toutes". */
export const filterActive = (text: string, kind: PlaylistKind) => text.trim() !== '' || kind !== 'toutes';

/** The playlists whose name and description hold the text, of the kind asked. */
export function filterPlaylists<T extends Filtered>(list: readonly T[], text: string, kind: PlaylistKind): T[] {
	const wanted = text.trim().toLowerCase();
	return list.filter((p) => {
		if (kind === 'classiques' && p.is_smart) return false;
		if (kind === 'auto' && !p.is_smart) return false;
		return wanted === '' || `${p.name} ${p.description ?? ''}`.toLowerCase().includes(wanted);
	});
}

type Sorted = Pick<Playlist, 'id' | 'name' | 'created_at' | 'track_count' | 'position'>;

const byText = (a: string, b: string) => (a < b ? -1 : a > b ? 1 : 0);

/** The playlists in the order of `sort`; names compare without articles, accents or case, digits as numbers. */
export function sortPlaylists<T extends Sorted>(list: readonly T[], sort: PlaylistSort, locale: string): T[] {
	const name = (a: T, b: T) => compareTitles(a.name, b.name, locale);
	const compare: Record<PlaylistSort, (a: T, b: T) => number> = {
		recent: (a, b) => byText(b.created_at ?? '', a.created_at ?? '') || name(a, b),
		name,
		size: (a, b) => (b.track_count ?? 0) - (a.track_count ?? 0) || name(a, b),
		sidebar: (a, b) => (a.position ?? 0) - (b.position ?? 0) || b.id - a.id
	};
	return [...list].sort(compare[sort]);
}

/** Two groups when the list mixes playlists of this program and of a media server, else one. */
export function playlistGroups<T extends Pick<Playlist, 'server_id'>>(list: readonly T[]): { app: T[]; server: T[]; split: boolean } {
	const app = list.filter((p) => p.server_id == null);
	const server = list.filter((p) => p.server_id != null);
	return { app, server, split: app.length > 0 && server.length > 0 };
}
