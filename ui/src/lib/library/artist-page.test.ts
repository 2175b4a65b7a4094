import { get } from 'svelte/store';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { deferred, installFakePage, settle, type Answer } from '$lib/testing/fake-page';

const library = (id: number, profil_id = 1) => ({ id, profil_id, name: 'L', server_id: null });
const artists: Record<string, { id: string; name: string; total_albums: number; total_tracks: number }> = {
	a: { id: 'a', name: 'Alice', total_albums: 3, total_tracks: 30 },
	b: { id: 'b', name: 'Bob', total_albums: 1, total_tracks: 4 }
};

function commands(extra: Record<string, Answer> = {}): Record<string, Answer> {
	return {
		get_library: (a) => library(a.libraryId as number, a.libraryId === 9 ? 2 : 1),
		get_artist: (a) => artists[a.libraryArtistId as string] ?? null,
		fetch_artist_image: (a) => `/portraits/${a.artistId}.jpg`,
		get_tracks_by_artist: (a) => [{ id: `t-${a.artistId}`, path: '/x.flac' }],
		get_albums_by_artist: () => [
			{ id: 'p', title: 'Guest', participation: true },
			{ id: 'o', title: 'Own', participation: false }
		],
		get_similar_artists: () => [{ id: 'v', name: 'Various Artists' }, { id: 'c', name: 'Carol' }],
		set_setting: () => null,
		...extra
	};
}

async function load(answers: Record<string, Answer> = commands()) {
	const page = installFakePage({ commands: answers });
	vi.resetModules();
	const mod = await import('./artist-page');
	const { settingsStore } = await import('$lib/stores/settings');
	return { page, settingsStore, ...mod, artistPage: mod.createArtistPage() };
}

afterEach(() => vi.restoreAllMocks());
const req = (artistId: string, libraryId = 1) => ({ libraryId, artistId, profilId: 1 });

describe('artist page loads', () => {
	it('loads identity, portrait, tracks, albums and similar artists without compilations', async () => {
		const { page, artistPage, ownAlbumCount, trackCount } = await load();
		expect(await artistPage.load(req('a'), () => {})).toBe('loaded');
		await settle();
		const s = get(artistPage);
		expect(s.artist?.name).toBe('Alice');
		expect(s.portrait).toBe('/portraits/a.jpg');
		expect(s.tracks?.map((t) => t.id)).toEqual(['t-a']);
		expect(s.similar.map((a) => a.name)).toEqual(['Carol']);
		expect(ownAlbumCount(s.albums, s.artist)).toBe(1);
		expect(trackCount(s.tracks, s.artist)).toBe(1);
		expect(page.calls.find((c) => c.name === 'get_similar_artists')?.args).toEqual({ libraryId: 1, artistId: 'a', limit: 12 });
		expect(page.calls.find((c) => c.name === 'fetch_artist_image')?.args).toEqual({ artistId: 'a', artistName: 'Alice' });
	});

	it('keeps only the newest artist when the route changes quickly', async () => {
		const slow = deferred<unknown>();
		const { artistPage } = await load(commands({ get_artist: (a) => (a.libraryArtistId === 'a' ? slow.promise : artists.b) }));
		const first = artistPage.load(req('a'), () => {});
		const second = artistPage.load(req('b'), () => {});
		expect(await second).toBe('loaded');
		slow.resolve(artists.a);
		expect(await first).toBe('stale');
		await settle();
		const s = get(artistPage);
		expect([s.artistId, s.artist?.name, s.tracks?.map((t) => t.id)]).toEqual(['b', 'Bob', ['t-b']]);
	});

	it('counts 0 own albums when all are participations, and the totals before loading', async () => {
		const { artistPage, ownAlbumCount, trackCount } = await load(
			commands({ get_albums_by_artist: () => [{ id: 'p', title: 'Guest', participation: true }] })
		);
		expect(ownAlbumCount(null, artists.a)).toBe(3);
		expect(trackCount(null, artists.a)).toBe(30);
		await artistPage.load(req('a'), () => {});
		await settle();
		expect(ownAlbumCount(get(artistPage).albums, get(artistPage).artist)).toBe(0);
	});

	it('shows the error state only for the identity; secondary failures leave their section empty', async () => {
		vi.spyOn(console, 'warn').mockImplementation(() => {});
		vi.spyOn(console, 'error').mockImplementation(() => {});
		const failing = commands({
			get_tracks_by_artist: () => Promise.reject('Failed to get artist tracks: x'),
			get_similar_artists: () => Promise.reject('Failed to get similar artists: x'),
			fetch_artist_image: () => Promise.reject('x')
		});
		const { artistPage } = await load(failing);
		expect(await artistPage.load(req('a'), () => {})).toBe('loaded');
		await settle();
		expect(get(artistPage)).toMatchObject({ error: false, portrait: null, tracks: [], similar: [] });
		expect(await artistPage.load(req('nobody'), () => {})).toBe('error');
		expect(get(artistPage)).toMatchObject({ error: true, artist: null, tracks: null });
	});

	it('sends another profile\'s library to "/" and skips the portrait when disabled', async () => {
		const { page, artistPage, settingsStore } = await load();
		const went: string[] = [];
		expect(await artistPage.load(req('a', 9), (p) => went.push(p))).toBe('foreign');
		expect(went).toEqual(['/']);
		void settingsStore.set('auto_download_artist_images', 'false');
		await artistPage.load(req('b'), () => {});
		await settle();
		expect(page.calls.some((c) => c.name === 'fetch_artist_image')).toBe(false);
		expect(get(artistPage).portrait).toBeNull();
	});
});
