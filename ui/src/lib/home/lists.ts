// What the home page's shelves pick from the library: playlists, genres and the newest albums.
import type { AlbumRecord } from '$lib/albums/list';
import type { GenreRecord } from '$lib/genres/list';
import type { Playlist } from '$lib/stores/playlists';

export const HOME_PLAYLISTS = 12;
export const HOME_GENRES = 6;
export const HOME_ALBUMS = 6;

const newestFirst = (a: string | null | undefined, b: string | null | undefined) => {
	const x = a ?? '';
	const y = b ?? '';
	return x < y ? 1 : x > y ? -1 : 0;
};

/** Up to twelve playlists that are not mixes: pinned ones first, then newest first. */
export function homePlaylists<P extends Pick<Playlist, 'is_mix' | 'pinned' | 'created_at'>>(list: readonly P[]): P[] {
	return list
		.filter((p) => !p.is_mix)
		.sort((a, b) => Number(!!b.pinned) - Number(!!a.pinned) || newestFirst(a.created_at, b.created_at))
		.slice(0, HOME_PLAYLISTS);
}

/** The six genres with the most tracks (the order of equal counts kept). */
export function homeGenres<G extends Pick<GenreRecord, 'total_tracks'>>(list: readonly G[]): G[] {
	return [...list].sort((a, b) => (Number(b.total_tracks) || 0) - (Number(a.total_tracks) || 0)).slice(0, HOME_GENRES);
}

/** The six albums added last, by their `created_at` text, newest first. */
export function recentlyAdded<A extends Pick<AlbumRecord, 'created_at'>>(list: readonly A[]): A[] {
	return [...list].sort((a, b) => newestFirst(a.created_at, b.created_at)).slice(0, HOME_ALBUMS);
}
