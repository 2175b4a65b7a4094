import { get } from 'svelte/store';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { deferred, installFakePage, type Answer } from '$lib/testing/fake-page';
import type { TrackRow } from '$lib/tracks/row';

async function load(commands: Record<string, Answer> = {}) {
	const page = installFakePage({ commands });
	vi.resetModules();
	return { page, ...(await import('./composer-page')) };
}

afterEach(() => vi.restoreAllMocks());

describe('composer page', () => {
	it('takes the view from the query, else albums when any, else tracks', async () => {
		const { composerView } = await load();
		const cases: [string | null, number, string][] = [
			['interpretes', 3, 'interpretes'],
			['morceaux', 3, 'morceaux'],
			['albums', 0, 'albums'],
			[null, 2, 'albums'],
			[null, 0, 'morceaux'],
			['bogus', 0, 'morceaux']
		];
		for (const [param, albums, want] of cases) expect(composerView(param, albums), `${param} ${albums}`).toBe(want);
	});

	it('sorts by album, title, artist or year', async () => {
		const { sortComposerTracks } = await load();
		const t = (id: string, f: Partial<TrackRow>): TrackRow => ({ id, path: null, ...f });
		const tracks = [
			t('1', { album: 'Nocturnes', title: 'B', artist: 'Zed', year: 1990, track_number: 2 }),
			t('2', { album: 'Les Ballades', title: 'A', artist: 'Amy', year: 2001, track_number: 1 }),
			t('3', { album: 'Nocturnes', title: 'C', artist_name: 'Moe', year: '1985', track_number: 1 })
		];
		const ids = (key: 'album' | 'title' | 'artist' | 'year', direction: 'asc' | 'desc') =>
			sortComposerTracks(tracks, { key, direction }).map((x) => x.id);
		expect(ids('album', 'asc')).toEqual(['2', '3', '1']);
		expect(ids('album', 'desc')).toEqual(['3', '1', '2']);
		expect(ids('title', 'asc')).toEqual(['2', '1', '3']);
		expect(ids('artist', 'asc')).toEqual(['2', '3', '1']);
		expect(ids('year', 'desc')).toEqual(['2', '1', '3']);
	});

	it('keeps the newest composer; no tracks is an empty list, a failure the error state', async () => {
		vi.spyOn(console, 'error').mockImplementation(() => {});
		const slow = deferred<unknown>();
		const { createComposerPage } = await load({
			get_tracks_by_composer: (a) =>
				a.name === 'Satie' ? slow.promise : a.name === 'Nobody' ? [] : Promise.reject('get_tracks_by_composer: x')
		});
		const page = createComposerPage();
		const first = page.load(1, 'Satie');
		expect(await page.load(1, 'Nobody')).toBe(true);
		slow.resolve([{ id: 't', path: '/a' }]);
		expect(await first).toBe(false);
		expect(get(page)).toEqual({ name: 'Nobody', tracks: [], error: false });
		await page.load(1, 'Broken');
		expect(get(page)).toEqual({ name: 'Broken', tracks: null, error: true });
	});

	it('the portrait fetch gives null on failure or without a portrait', async () => {
		vi.spyOn(console, 'warn').mockImplementation(() => {});
		const { fetchComposerImage } = await load({ fetch_composer_image: (a) => (a.name === 'Satie' ? '/p/satie.jpg' : null) });
		expect(await fetchComposerImage('Satie')).toBe('/p/satie.jpg');
		expect(await fetchComposerImage('Ravel')).toBeNull();
	});
});
