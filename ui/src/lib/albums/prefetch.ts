// Hovering an album or artist card for a moment loads what its page asks for into the view cache.
import { invoke } from '$lib/bridge';
import { viewCache } from '$lib/stores/view-cache';

export const PREFETCH_DELAY_MS = 250;

export const albumKey = (id: string) => `album:${id}`;
export const albumTracksKey = (id: string) => `album-tracks:${id}`;
export const artistKey = (id: string) => `artist:${id}`;

const inFlight = new Set<string>();

function fetchInto(key: string, loader: () => Promise<unknown>): void {
	if (viewCache.has(key) || inFlight.has(key)) return;
	inFlight.add(key);
	loader()
		.then((data) => {
			if (data !== null && data !== undefined) viewCache.set(key, data);
		})
		.catch(() => {})
		.finally(() => inFlight.delete(key));
}

/** Loads what the album page will ask for, unless cached or on its way. */
export function prefetchAlbum(libraryId: number, albumId: string): void {
	fetchInto(albumKey(albumId), () => invoke('get_album', { libraryAlbumId: albumId }));
	fetchInto(albumTracksKey(albumId), () => invoke('get_tracks_by_album', { libraryId, libraryAlbumId: albumId }));
}

/** Loads the artist page's identity, unless cached or on its way. */
export function prefetchArtist(artistId: string): void {
	fetchInto(artistKey(artistId), () => invoke('get_artist', { libraryArtistId: artistId }));
}

/** Enter starts the delay, leave clears it; `run` goes once the pointer stayed 250 ms. */
export function hoverDelay(run: () => void) {
	let timer: ReturnType<typeof setTimeout> | null = null;
	const leave = () => {
		if (timer !== null) clearTimeout(timer);
		timer = null;
	};
	return {
		enter() {
			leave();
			timer = setTimeout(() => {
				timer = null;
				run();
			}, PREFETCH_DELAY_MS);
		},
		leave
	};
}

export const hoverPrefetch = (libraryId: () => number, albumId: () => string) =>
	hoverDelay(() => prefetchAlbum(libraryId(), albumId()));

export const hoverPrefetchArtist = (artistId: () => string) => hoverDelay(() => prefetchArtist(artistId()));
