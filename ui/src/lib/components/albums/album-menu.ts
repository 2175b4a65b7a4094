// What the albums' "more" buttons hand to the collection menu.
import { invoke } from '$lib/bridge';
import type { AlbumRecord } from '$lib/albums/list';

export interface AlbumMenuProps {
	type: 'album';
	libraryId: number;
	albumId: string;
	title: string;
	artist: string | null;
	loadTracks: () => Promise<unknown>;
	tagsHref: string;
}

export function albumMenuProps(libraryId: number, album: Pick<AlbumRecord, 'id' | 'title' | 'artist'>): AlbumMenuProps {
	return {
		type: 'album',
		libraryId,
		albumId: album.id,
		title: album.title,
		artist: album.artist ?? null,
		loadTracks: () => invoke('get_tracks_by_album', { libraryId, libraryAlbumId: album.id }),
		tagsHref: `/library/${libraryId}/tags?album=${encodeURIComponent(album.id)}`
	};
}

export const albumHref = (libraryId: number, albumId: string) => `/library/${libraryId}/albums/${encodeURIComponent(albumId)}`;
