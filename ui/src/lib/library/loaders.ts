// What the library pages load, each giving null (one record) or an empty list (a list) when
// the call fails, after logging it.
import { invoke } from '$lib/bridge';
import type { AlbumView, ArtistView } from '$lib/stores/library';

async function one<T>(command: string, args: Record<string, unknown>): Promise<T | null> {
	try {
		return (await invoke<T | null>(command, args)) ?? null;
	} catch (e) {
		console.error(`[bibliothèque] ${command} :`, e);
		return null;
	}
}

async function list<T>(command: string, args: Record<string, unknown>): Promise<T[]> {
	const answer = await one<T[]>(command, args);
	return Array.isArray(answer) ? answer : [];
}

export const getTrack = <T = unknown>(libraryTrackId: string) => one<T>('get_track', { libraryTrackId });
export const getTracksByAlbum = <T = unknown>(libraryId: number, libraryAlbumId: string) =>
	list<T>('get_tracks_by_album', { libraryId, libraryAlbumId });
export const getAlbum = <T = AlbumView>(libraryAlbumId: string) => one<T>('get_album', { libraryAlbumId });
export const getAlbums = (libraryId: number, missingCover = false) => list<AlbumView>('get_albums', { libraryId, missingCover });
export const getArtist = <T = ArtistView>(libraryArtistId: string) => one<T>('get_artist', { libraryArtistId });
export const getArtists = (libraryId: number) => list<ArtistView>('get_artists', { libraryId });
