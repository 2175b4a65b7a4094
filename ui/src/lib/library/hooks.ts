// What library pages offer when other parts of the interface exist: likes, playlists, the
// collection menu and tag dialogs, the tag workshop, the artist check, offline copies and the
// media-server badge. A control whose hook is absent is not offered.
import { get, writable, type Readable } from 'svelte/store';
import type { Component } from 'svelte';

// eslint-disable-next-line @typescript-eslint/no-explicit-any
type AnyComponent = Component<any>;

/** A row as the playlist rule reads it: its id ("path:" + path outside the library) and its path. */
export interface PlaylistTrackRef {
	id: string;
	path?: string | null;
}

/** A playlist offered by an add-to-playlist menu; `color` and `icon` are safe to draw. */
export interface PlaylistOffer {
	id: number;
	name: string;
	color: string;
	icon: string;
	track_count: number;
}

/** How an add went: rows added, rows that failed or had neither id nor path, the last failure's text (mapped). */
export interface PlaylistAddResult {
	added: number;
	failed: number;
	error: string | null;
}

export interface LibraryHooks {
	/** Likes. */
	isLiked?: (path: string) => boolean;
	toggleLike?: (path: string) => Promise<unknown>;
	/** The liked and recent lists load again (after tracks left the library). */
	reloadLikedAndRecent?: () => Promise<unknown>;
	/** The recent list loads again (a track started). */
	refreshRecent?: () => unknown;
	/** Playlists: those offered for `rows` of library `libraryId` (same source), in store order. */
	playlistOffers?: (rows: readonly PlaylistTrackRef[], libraryId: number) => PlaylistOffer[];
	/** Adds `rows` to playlist `playlistId`, one call per row; the store refreshes once after. */
	addToPlaylist?: (rows: readonly PlaylistTrackRef[], libraryId: number, playlistId: number) => Promise<PlaylistAddResult>;
	/**
	 * The collection menu of a row and the tag dialogs. Shown with {type, libraryId, x, y, onclose}
	 * and, for an album, {albumId, title, artist, loadTracks, tagsHref, onchanged} (onchanged after
	 * the album's cover or tags changed); for a composer, {name}.
	 */
	collectionMenu?: AnyComponent;
	openTagDialog?: (kind: string, target: unknown) => unknown;
	/**
	 * The tag workshop: loads the files at `paths` into it with `source` as its title and `origin`
	 * (the route to go back to, or null), then goes to the library's tag editor.
	 */
	openInWorkshop?: (paths: string[], source: string, origin: string | null) => unknown;
	/** The artist check: starts it (for one name only, when given), and its progress as {done, total} while it runs, else null. */
	startArtistCheck?: (names?: string[]) => Promise<unknown>;
	artistCheckProgress?: Readable<{ done: number; total: number } | null>;
	/** Offline copies and the media-server badge. */
	offlineState?: (path: string) => string | null;
	serverBadge?: AnyComponent;
	/** The track has a complete or pending offline copy. */
	hasOfflineCopy?: (path: string) => boolean;
	/** Keep-offline of remote tracks: queues copies (answers how many), or drops them. */
	keepOffline?: (paths: string[]) => Promise<number>;
	dropOffline?: (paths: string[]) => Promise<unknown>;
}

export const libraryHooks = writable<LibraryHooks>({});

/** Sets one hook; the result removes it again if it is still `value`. */
export function setLibraryHook<K extends keyof LibraryHooks>(name: K, value: NonNullable<LibraryHooks[K]>): () => void {
	libraryHooks.update((h) => ({ ...h, [name]: value }));
	return () => {
		if (get(libraryHooks)[name] === value) libraryHooks.update((h) => ({ ...h, [name]: undefined }));
	};
}
