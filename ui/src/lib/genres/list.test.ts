import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { AlbumView } from '$lib/stores/library';
import {
	filterGenres,
	genreShare,
	mainThreshold,
	readGenreSort,
	sortGenres,
	untaggedAlbums,
	writeGenreSort,
	type GenreRecord,
	type GenreSort
} from './list';

const genre = (name: string, total_tracks: number, extra: Partial<GenreRecord> = {}): GenreRecord => ({
	name,
	total_albums: 1,
	total_tracks,
	last_played_at: null,
	covers: [],
	top_artists: [],
	...extra
});

describe('main genres', () => {
	it.each([
		[0, 50],
		[1000, 50],
		[1667, 51],
		[2000, 60],
		[10_000, 300]
	])('a library of %i tracks keeps genres of at least %i', (tracks, threshold) => {
		expect(mainThreshold(tracks)).toBe(threshold);
	});

	it.each([
		[1000, ['Jazz', 'Rock']],
		[2000, ['Rock']],
		[10_000, []]
	])('in a library of %i tracks: %j', (libraryTracks, names) => {
		const genres = [genre('Jazz', 50), genre('Rock', 60), genre('Ska', 49)];
		expect(filterGenres(genres, { query: '', main: true, libraryTracks }).map((g) => g.name)).toEqual(names);
	});
});

describe('genre search', () => {
	const genres = [
		genre('Électro', 10, { top_artists: ['Daft Punk', 'Air'] }),
		genre('Rock', 10, { top_artists: ['Noir Désir'] }),
		genre('Jazz', 10, { top_artists: ['Miles Davis', 'Ella'] })
	];
	it.each([
		['', ['Électro', 'Rock', 'Jazz']],
		['electro', ['Électro']],
		['  ÉLEC ', ['Électro']],
		['desir', ['Rock']],
		['davis, ella', ['Jazz']],
		['punk, air', ['Électro']],
		['o', ['Électro', 'Rock']],
		['zzz', []]
	])('%j → %j', (query, names) => {
		expect(filterGenres(genres, { query, main: false, libraryTracks: 0 }).map((g) => g.name)).toEqual(names);
	});
});

describe('genre sorts', () => {
	const genres = [
		genre('rock', 30, { total_albums: 2, last_played_at: '2024-01-01 10:00:00' }),
		genre('Blues', 30, { total_albums: 5, last_played_at: null }),
		genre('Électro', 10, { total_albums: 5, last_played_at: '2024-03-01 10:00:00' }),
		genre('Ambient', 10, { total_albums: 1, last_played_at: '2024-03-01 10:00:00' }),
		genre('The Zouk', 40, { total_albums: 2, last_played_at: null })
	];
	it.each<[GenreSort, string[]]>([
		['tracks', ['The Zouk', 'Blues', 'rock', 'Ambient', 'Électro']],
		['albums', ['Blues', 'Électro', 'rock', 'The Zouk', 'Ambient']],
		['name', ['Ambient', 'Blues', 'Électro', 'rock', 'The Zouk']],
		['recent', ['Ambient', 'Électro', 'rock', 'Blues', 'The Zouk']]
	])('%s', (sort, names) => {
		expect(sortGenres(genres, sort).map((g) => g.name)).toEqual(names);
	});

	describe('stored sort', () => {
		beforeEach(() => {
			const store = new Map<string, string>();
			vi.stubGlobal('window', {
				localStorage: { getItem: (k: string) => store.get(k) ?? null, setItem: (k: string, v: string) => void store.set(k, v) }
			});
		});
		afterEach(() => vi.unstubAllGlobals());

		it('defaults to tracks, keeps a known sort, refuses others', () => {
			expect(readGenreSort()).toBe('tracks');
			writeGenreSort('recent');
			expect(readGenreSort()).toBe('recent');
			window.localStorage.setItem('genres:tri', 'nope');
			expect(readGenreSort()).toBe('tracks');
		});
	});
});

describe('genre share', () => {
	it.each([
		[4, 1000, 'fr', '0,4'],
		[120, 1000, 'fr', '12'],
		[125, 1000, 'fr', '13'],
		[4, 1000, 'en', '0.4'],
		[1000, 1000, 'fr', '100'],
		[0, 1000, 'fr', '0'],
		[5, 0, 'fr', '0']
	])('%i of %i in %s → %s', (tracks, total, locale, text) => {
		expect(genreShare(tracks, total, locale)).toBe(text);
	});
});

describe('albums without genre', () => {
	it('counts them, sums their tracks and keeps the first four covers', () => {
		const albums: AlbumView[] = [
			{ id: '1', genre: 'Rock', total_tracks: 10, cover_url: 'r' },
			{ id: '2', genre: null, total_tracks: 3, cover_url: 'a' },
			{ id: '3', genre: '  ', total_tracks: 4, cover_url: null },
			{ id: '4', total_tracks: 5, cover_url: 'b' },
			{ id: '5', genre: '', total_tracks: '2', cover_url: 'c' },
			{ id: '6', genre: '', total_tracks: null, cover_url: 'd' },
			{ id: '7', genre: '', cover_url: 'e' }
		];
		expect(untaggedAlbums(albums)).toEqual({ count: 6, tracks: 14, covers: ['a', 'b', 'c', 'd'] });
		expect(untaggedAlbums([])).toEqual({ count: 0, tracks: 0, covers: [] });
	});
});
