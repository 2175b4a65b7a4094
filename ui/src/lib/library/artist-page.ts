// What the artist page loads: identity first (its failure is the page's error state), then the
// portrait, tracks, albums and similar artists, each failing silently. A newer load wins.
import { writable } from 'svelte/store';
import { errorText, invoke } from '$lib/bridge';
import { artistKey } from '$lib/albums/prefetch';
import { getArtist } from '$lib/library/loaders';
import type { Library } from '$lib/stores/library';
import { settingsStore } from '$lib/stores/settings';
import { viewCache } from '$lib/stores/view-cache';
import type { TrackRow } from '$lib/tracks/row';
import { filterSimilar, type ArtistAlbum } from './artist-groups';
import type { ArtistRecord } from './artist-list';

export const SIMILAR_ASKED = 12;

export interface ArtistPageState {
	artistId: string | null;
	library: Library | null;
	artist: ArtistRecord | null;
	/** A portrait fetched for this visit; it takes precedence over the record's. */
	portrait: string | null;
	/** null until loaded. */
	tracks: TrackRow[] | null;
	albums: ArtistAlbum[] | null;
	similar: ArtistRecord[];
	error: boolean;
}

export const EMPTY_ARTIST_PAGE: ArtistPageState = {
	artistId: null,
	library: null,
	artist: null,
	portrait: null,
	tracks: null,
	albums: null,
	similar: [],
	error: false
};

export interface ArtistRequest {
	libraryId: number;
	artistId: string;
	profilId: number;
}

export type LoadOutcome = 'loaded' | 'error' | 'foreign' | 'stale';

async function secondary<T>(command: string, args: Record<string, unknown>): Promise<T | null> {
	try {
		return (await invoke<T | null>(command, args)) ?? null;
	} catch (e) {
		console.warn(`[artiste] ${command} :`, errorText(e));
		return null;
	}
}

export function createArtistPage() {
	const state = writable<ArtistPageState>(EMPTY_ARTIST_PAGE);
	let generation = 0;

	/** `navigate` receives "/" when the library belongs to another profile. */
	async function load(req: ArtistRequest, navigate: (path: string) => unknown): Promise<LoadOutcome> {
		const mine = ++generation;
		const current = () => mine === generation;
		const cached = viewCache.get<ArtistRecord>(artistKey(req.artistId))?.data ?? null;
		state.update((s) =>
			s.artistId === req.artistId
				? { ...s, error: false }
				: { ...EMPTY_ARTIST_PAGE, artistId: req.artistId, artist: cached }
		);
		const [library, artist] = await Promise.all([
			invoke<Library | null>('get_library', { libraryId: req.libraryId }).catch((e) => {
				console.warn('[artiste] get_library :', errorText(e));
				return null;
			}),
			getArtist<ArtistRecord>(req.artistId)
		]);
		if (!current()) return 'stale';
		if (library && library.profil_id !== req.profilId) {
			void navigate('/');
			return 'foreign';
		}
		if (!artist) {
			state.update((s) => ({ ...s, library, artist: null, error: true }));
			return 'error';
		}
		viewCache.set(artistKey(req.artistId), artist);
		state.update((s) => ({ ...s, library, artist, error: false }));

		const put = (patch: Partial<ArtistPageState>) => {
			if (current()) state.update((s) => ({ ...s, ...patch }));
		};
		if (settingsStore.get('auto_download_artist_images') !== 'false') {
			void secondary<string>('fetch_artist_image', { artistId: artist.id, artistName: artist.name }).then((path) => {
				if (typeof path === 'string' && path !== '') put({ portrait: path });
			});
		}
		const args = { libraryId: req.libraryId, artistId: artist.id };
		void secondary<TrackRow[]>('get_tracks_by_artist', args).then((t) => put({ tracks: Array.isArray(t) ? t : [] }));
		void secondary<ArtistAlbum[]>('get_albums_by_artist', args).then((a) => put({ albums: Array.isArray(a) ? a : [] }));
		void secondary<ArtistRecord[]>('get_similar_artists', { ...args, limit: SIMILAR_ASKED }).then((list) =>
			put({ similar: filterSimilar(Array.isArray(list) ? list : []) })
		);
		return 'loaded';
	}

	function reset(): void {
		generation++;
		state.set(EMPTY_ARTIST_PAGE);
	}

	return { subscribe: state.subscribe, load, reset };
}

/** Own albums loaded, else the record's total. */
export function ownAlbumCount(albums: readonly ArtistAlbum[] | null, artist: ArtistRecord | null): number {
	return albums ? albums.filter((a) => a.participation !== true).length : Number(artist?.total_albums) || 0;
}

/** Tracks loaded, else the record's total. */
export function trackCount(tracks: readonly TrackRow[] | null, artist: ArtistRecord | null): number {
	return tracks ? tracks.length : Number(artist?.total_tracks) || 0;
}
