// What library pages offer when other parts of the interface exist: likes, playlists, the
// collection menu and tag dialogs, the tag workshop, the artist check, offline copies and the
// media-server badge. A control whose hook is absent is not offered.
import { get, writable } from 'svelte/store';
import type { Component } from 'svelte';

// eslint-disable-next-line @typescript-eslint/no-explicit-any
type AnyComponent = Component<any>;

export interface LibraryHooks {
	/** Likes. */
	isLiked?: (path: string) => boolean;
	toggleLike?: (path: string) => Promise<unknown>;
	/** The liked and recent lists load again (after tracks left the library). */
	reloadLikedAndRecent?: () => Promise<unknown>;
	/** The recent list loads again (a track started). */
	refreshRecent?: () => unknown;
	/** Playlists: adds tracks by path to a playlist chosen by the user. */
	addToPlaylist?: (paths: string[]) => Promise<unknown>;
	/**
	 * The collection menu of a row and the tag dialogs. Shown with {type, libraryId, x, y, onclose}
	 * and, for an album, {albumId, title, artist, loadTracks, tagsHref, onchanged} (onchanged after
	 * the album's cover or tags changed); for a composer, {name}.
	 */
	collectionMenu?: AnyComponent;
	openTagDialog?: (kind: string, target: unknown) => unknown;
	/** The tag workshop: opens the given tracks in it. */
	openInWorkshop?: (ids: string[]) => unknown;
	/** The artist check: starts it (for the given names only, when given), and its progress as {done, total} while it runs. */
	startArtistCheck?: (names?: string[]) => Promise<unknown>;
	artistCheckProgress?: () => { done: number; total: number } | null;
	/** Offline copies and the media-server badge. */
	offlineState?: (path: string) => string | null;
	serverBadge?: AnyComponent;
}

export const libraryHooks = writable<LibraryHooks>({});

/** Sets one hook; the result removes it again if it is still `value`. */
export function setLibraryHook<K extends keyof LibraryHooks>(name: K, value: NonNullable<LibraryHooks[K]>): () => void {
	libraryHooks.update((h) => ({ ...h, [name]: value }));
	return () => {
		if (get(libraryHooks)[name] === value) libraryHooks.update((h) => ({ ...h, [name]: undefined }));
	};
}
