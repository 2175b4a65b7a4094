import { get } from 'svelte/store';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { deferred, installFakePage, type Answer } from '$lib/testing/fake-page';
import type { AlbumRecord } from '$lib/albums/list';
import type { TrackRow } from '$lib/tracks/row';

async function load(commands: Record<string, Answer> = {}) {
	const page = installFakePage({ commands });
	vi.resetModules();
	return { page, ...(await import('./genre-page')) };
}

afterEach(() => vi.restoreAllMocks());

const album = (id: string, f: Partial<AlbumRecord>): AlbumRecord => ({ id, title: id, ...f });
const track = (id: string, f: Partial<TrackRow>): TrackRow => ({ id, path: null, ...f });

describe('genre page', () => {
	it('takes the view from the query, else albums when any, else tracks', async () => {
		const { genreView } = await load();
		const cases: [string | null, number, string][] = [
			['artistes', 3, 'artistes'],
			['morceaux', 3, 'morceaux'],
			['albums', 0, 'albums'],
			[null, 2, 'albums'],
			[null, 0, 'morceaux'],
			['interpretes', 1, 'albums']
		];
		for (const [param, albums, want] of cases) expect(genreView(param, albums), `${param} ${albums}`).toBe(want);
	});

	it('keeps the albums of the genre, case and spaces ignored', async () => {
		const { genreAlbums } = await load();
		const albums = [album('a', { genre: 'Jazz' }), album('b', { genre: ' jazz ' }), album('c', { genre: 'Jazz Fusion' }), album('d', { genre: null })];
		const cases: [string, string[]][] = [
			['JAZZ', ['a', 'b']],
			['jazz fusion', ['c']],
			['', []],
			['Rock', []]
		];
		for (const [genre, want] of cases) expect(genreAlbums(albums, genre).map((a) => a.id), genre).toEqual(want);
	});

	it('sorts albums by year, title or artist', async () => {
		const { sortGenreAlbums } = await load();
		const albums = [
			album('x', { title: 'Zoo', artist: 'Bee', year: 1990 }),
			album('y', { title: 'The Apple', artist: 'Ant', year: 1990 }),
			album('z', { title: 'Mid', artist: 'Bee', year: 2001 }),
			album('w', { title: 'Alone', artist: 'Ant', year: null })
		];
		const cases: ['year' | 'title' | 'artist', string[]][] = [
			['year', ['z', 'y', 'x', 'w']],
			['title', ['w', 'y', 'z', 'x']],
			['artist', ['y', 'w', 'z', 'x']]
		];
		for (const [sort, want] of cases) expect(sortGenreAlbums(albums, sort).map((a) => a.id), sort).toEqual(want);
	});

	it('starts year and date added descending, the others ascending, and turns on a second click', async () => {
		const { chooseGenreTrackSort, DEFAULT_GENRE_TRACK_SORT } = await load();
		const cases: [string, string, string][] = [
			['artist', 'artist', 'asc'],
			['year', 'year', 'desc'],
			['added', 'added', 'desc'],
			['title', 'title', 'desc']
		];
		for (const [key, wantKey, wantDir] of cases) {
			const next = chooseGenreTrackSort(DEFAULT_GENRE_TRACK_SORT, key as 'title');
			expect([next.key, next.direction], key).toEqual([wantKey, wantDir]);
		}
		expect(chooseGenreTrackSort({ key: 'year', direction: 'desc' }, 'year').direction).toBe('asc');
	});

	it('sorts tracks by the key, then by title', async () => {
		const { sortGenreTracks } = await load();
		const tracks = [
			track('1', { title: 'Bravo', artist: 'Zed', year: 1999, created_at: '2026-01-02' }),
			track('2', { title: 'alpha', artist: 'Amy', year: 2005, created_at: '2026-01-01' }),
			track('3', { title: 'Charlie', artist: 'Amy', year: 1999, created_at: '2026-01-03' })
		];
		const cases: [string, 'asc' | 'desc', string[]][] = [
			['title', 'asc', ['2', '1', '3']],
			['title', 'desc', ['3', '1', '2']],
			['artist', 'asc', ['2', '3', '1']],
			['year', 'desc', ['2', '1', '3']],
			['added', 'desc', ['3', '1', '2']]
		];
		for (const [key, direction, want] of cases) {
			expect(sortGenreTracks(tracks, { key: key as 'title', direction }).map((t) => t.id), `${key} ${direction}`).toEqual(want);
		}
	});

	it('puts a genre name in one path segment', async () => {
		const { genreHref, untaggedHref } = await load();
		const cases: [string, string][] = [
			['Jazz', '/library/3/genres/Jazz'],
			['R&B/Soul', '/library/3/genres/R%26B%2FSoul'],
			['100%', '/library/3/genres/100%25'],
			['Drum & Bass?', '/library/3/genres/Drum%20%26%20Bass%3F']
		];
		for (const [name, want] of cases) expect(genreHref(3, name), name).toBe(want);
		expect(untaggedHref(3, '__sans__')).toBe('/library/3/albums?genre=__sans__');
	});

	it('keeps only the newest load, and an error for the genre asked', async () => {
		const first = deferred<unknown>();
		const { createGenrePage, page } = await load({
			get_tracks_by_genre: (args) => ((args as { genre: string }).genre === 'Jazz' ? first.promise : Promise.resolve([{ id: 7, path: '/a.flac' }]))
		});
		const store = createGenrePage();
		const slow = store.load(1, 'Jazz');
		expect(await store.load(1, 'R&B/Soul')).toBe(true);
		first.resolve([{ id: 1, path: '/j.flac' }]);
		expect(await slow).toBe(false);
		expect(get(store)).toEqual({ libraryId: 1, genre: 'R&B/Soul', tracks: [{ id: '7', path: '/a.flac' }], error: false });
		expect(page.calls.filter((c) => c.name === 'get_tracks_by_genre').map((c) => c.args)).toEqual([{ libraryId: 1, genre: 'Jazz' }, { libraryId: 1, genre: 'R&B/Soul' }]);
	});
});
