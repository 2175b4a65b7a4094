import { afterEach, describe, expect, it, vi } from 'vitest';
import { installFakePage, settle } from '$lib/testing/fake-page';

async function load(failTracks = false) {
	const page = installFakePage({
		commands: {
			get_album: (a) => ({ id: a.libraryAlbumId, title: 'T' }),
			get_artist: (a) => ({ id: a.libraryArtistId, name: 'N' }),
			get_tracks_by_album: () => {
				if (failTracks) throw 'nope';
				return [{ id: 't1' }];
			}
		}
	});
	vi.resetModules();
	const prefetch = await import('./prefetch');
	const { viewCache } = await import('$lib/stores/view-cache');
	return { page, viewCache, ...prefetch };
}

afterEach(() => vi.useRealTimers());

describe('hover prefetch', () => {
	it('fetches once after 250 ms; leaving earlier fetches nothing', async () => {
		const { page, viewCache, hoverPrefetch } = await load();
		vi.useFakeTimers();
		const h = hoverPrefetch(() => 4, () => 'a9');
		h.enter();
		vi.advanceTimersByTime(249);
		h.leave();
		vi.advanceTimersByTime(1000);
		expect(page.calls).toEqual([]);
		h.enter();
		vi.advanceTimersByTime(250);
		h.enter();
		vi.advanceTimersByTime(250);
		vi.useRealTimers();
		await settle();
		expect(page.calls).toEqual([
			{ name: 'get_album', args: { libraryAlbumId: 'a9' } },
			{ name: 'get_tracks_by_album', args: { libraryId: 4, libraryAlbumId: 'a9' } }
		]);
		expect(viewCache.has('album:a9') && viewCache.has('album-tracks:a9')).toBe(true);
	});

	it('an artist card fetches the artist under "artist:" + id, once while cached', async () => {
		const { page, viewCache, hoverPrefetchArtist, prefetchArtist } = await load();
		vi.useFakeTimers();
		const h = hoverPrefetchArtist(() => 'r1');
		h.enter();
		vi.advanceTimersByTime(250);
		vi.useRealTimers();
		await settle();
		prefetchArtist('r1');
		await settle();
		expect(page.calls).toEqual([{ name: 'get_artist', args: { libraryArtistId: 'r1' } }]);
		expect(viewCache.get('artist:r1')?.data).toEqual({ id: 'r1', name: 'N' });
	});

	it('a failure is ignored and leaves nothing cached', async () => {
		const { viewCache, prefetchAlbum } = await load(true);
		prefetchAlbum(1, 'b');
		await settle();
		expect(viewCache.has('album:b')).toBe(true);
		expect(viewCache.has('album-tracks:b')).toBe(false);
	});
});
