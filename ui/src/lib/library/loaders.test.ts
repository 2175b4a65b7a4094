import { afterEach, describe, expect, it, vi } from 'vitest';
import { installFakePage } from '$lib/testing/fake-page';

afterEach(() => vi.restoreAllMocks());

describe('library loaders', () => {
	it('give null or an empty list when a call fails, after logging it', async () => {
		const error = vi.spyOn(console, 'error').mockImplementation(() => {});
		const page = installFakePage({ commands: { get_album: () => ({ id: 'b1' }) } });
		vi.resetModules();
		const l = await import('./loaders');
		expect(await l.getAlbum('b1')).toEqual({ id: 'b1' });
		expect(await l.getTrack('t1')).toBe(null);
		expect(await l.getArtist('a1')).toBe(null);
		expect(await l.getAlbums(2, true)).toEqual([]);
		expect(await l.getArtists(2)).toEqual([]);
		expect(await l.getTracksByAlbum(2, 'b1')).toEqual([]);
		expect(page.calls.map((c) => [c.name, c.args])).toEqual([
			['get_album', { libraryAlbumId: 'b1' }],
			['get_track', { libraryTrackId: 't1' }],
			['get_artist', { libraryArtistId: 'a1' }],
			['get_albums', { libraryId: 2, missingCover: true }],
			['get_artists', { libraryId: 2 }],
			['get_tracks_by_album', { libraryId: 2, libraryAlbumId: 'b1' }]
		]);
		expect(error).toHaveBeenCalledTimes(5);
	});
});
