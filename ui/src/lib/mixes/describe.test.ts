import { afterEach, describe, expect, it } from 'vitest';
import { genreHue } from '$lib/genres/hue';
import type { AlbumView } from '$lib/stores/library';
import type { Playlist } from '$lib/stores/playlists';
import { groupDecades } from '$lib/years/decades';
import { setMixClock } from './clock';
import { dailyMixes, decadeMixes, genreMixes, userMixes, utcDay, type MixGenre } from './describe';

// The key and its values, so that each text shows what it was made of.
const t = (key: string, values?: Record<string, string | number>) => (values ? `${key}${JSON.stringify(values)}` : key);

const mixGenre = (nom: string, artistes = 3): MixGenre => ({ nom, titres: 40, artistes });
const GENRES = ['Rock', 'Jazz', 'Électro'].map((n, i) => mixGenre(n, i + 1));

const names = (list: { key: string }[]) => list.map((m) => m.key);

describe('daily mixes', () => {
	afterEach(() => setMixClock());

	it.each([
		[0, ['genre:rock', 'genre:jazz']],
		[1, ['genre:jazz', 'genre:électro']],
		[2, ['genre:électro', 'genre:rock']],
		[3, ['genre:rock', 'genre:jazz']]
	])('three genres on day %i: %j, then the forgotten and Hi-Res mixes', (day, genres) => {
		expect(names(dailyMixes(GENRES, 5, t, day))).toEqual([...genres, 'oublies', 'hires']);
	});

	it.each([
		[[], []],
		[['Rock'], ['genre:rock', 'oublies']],
		[['Rock', 'Jazz'], ['genre:rock', 'genre:jazz', 'oublies']]
	])('with genres %j: %j', (genres, keys) => {
		expect(names(dailyMixes(genres.map((n) => mixGenre(n)), 0, t, 7))).toEqual(keys);
	});

	it('rotates among the first six genres only', () => {
		const eight = ['G1', 'G2', 'G3', 'G4', 'G5', 'G6', 'G7', 'G8'].map((n) => mixGenre(n));
		const seen = new Set(Array.from({ length: 12 }, (_, day) => dailyMixes(eight, 0, t, day).slice(0, 2).map((m) => m.name)).flat());
		expect([...seen].sort()).toEqual(['G1', 'G2', 'G3', 'G4', 'G5', 'G6']);
		expect(names(dailyMixes(eight, 0, t, 5)).slice(0, 2)).toEqual(['genre:g6', 'genre:g1']);
	});

	it('describes each mix', () => {
		const [genre, , forgotten, hires] = dailyMixes(GENRES, 1, t, 1);
		expect(genre).toEqual({
			key: 'genre:jazz',
			kind: 'home.mix_of_day',
			name: 'Jazz',
			help: 'mix_view.genre_desc{"n":2}',
			hue: genreHue('jazz'),
			source: { kind: 'genre', genre: 'Jazz' }
		});
		expect(forgotten).toEqual({
			key: 'oublies',
			kind: 'home.rediscover',
			name: 'home.forgotten',
			help: 'home.forgotten_kind',
			hue: 200,
			source: { kind: 'oublies' }
		});
		expect(hires).toEqual({ key: 'hires', kind: 'home.studio_quality', name: 'Hi-Res', help: 'home.hires_kind', hue: 150, source: { kind: 'hires' } });
	});

	it('takes the day from the mix clock, in whole UTC days', () => {
		setMixClock(() => new Date('1970-01-02T23:59:59Z'));
		expect(utcDay()).toBe(1);
		expect(names(dailyMixes(GENRES, 0, t)).slice(0, 2)).toEqual(['genre:jazz', 'genre:électro']);
		setMixClock(() => new Date('1970-01-03T00:00:00Z'));
		expect(names(dailyMixes(GENRES, 0, t)).slice(0, 2)).toEqual(['genre:électro', 'genre:rock']);
	});
});

describe('genre mixes', () => {
	it('one per genre, hue from the lower-cased name', () => {
		const mixes = genreMixes([mixGenre('Rock', 7), mixGenre('JAZZ', 1)], t);
		expect(mixes.map((m) => [m.key, m.kind, m.name, m.help, m.hue])).toEqual([
			['genre:rock', 'mix_view.genre_kind', 'Rock', 'mix_view.genre_desc{"n":7}', genreHue('rock')],
			['genre:jazz', 'mix_view.genre_kind', 'JAZZ', 'mix_view.genre_desc_one{"n":1}', genreHue('jazz')]
		]);
	});
});

describe('decade mixes', () => {
	const album = (id: string, year: number | string | null, total_tracks: number): AlbumView => ({ id, title: id, year, total_tracks });
	const albums = [
		album('a', 1983, 5),
		album('b', 1987, 5),
		album('c', 1971, 4),
		album('d', 1975, 5),
		album('e', 2004, 12),
		album('f', null, 30),
		album('g', 1850, 30),
		album('h', 1962, 10)
	];

	it('a decade needs ten tracks; oldest first', () => {
		const mixes = decadeMixes(albums, t);
		expect(names(mixes)).toEqual(['decennie:1960', 'decennie:1980', 'decennie:2000']);
		// The nine-track 1970s have no mix but keep their section on the overview.
		expect(groupDecades(albums, 'recent').decades.find((d) => d.decade === 1970)?.tracks).toBe(9);
	});

	it('describes a decade', () => {
		expect(decadeMixes(albums, t)[1]).toEqual({
			key: 'decennie:1980',
			kind: 'home.decade_pre',
			prefix: 'home.decade_pre',
			name: 'home.decade_name{"d":"80"}',
			shortName: 'home.decade_short{"d":"80"}',
			help: 'home.decade_kind{"a":1980,"b":1989}',
			hue: 141,
			source: { kind: 'decennie', decennie: 1980 }
		});
		expect(decadeMixes(albums, t)[2].name).toBe('home.decade_name{"d":"2000"}');
	});
});

describe('user mixes', () => {
	const playlist = (id: number, name: string, is_mix: boolean) => ({ id, name, is_mix }) as Playlist;

	it('the playlists flagged as mixes', () => {
		const mine = playlist(4, 'Soirée', true);
		const mixes = userMixes([playlist(1, 'Liste', false), mine], t);
		expect(mixes).toEqual([
			{ key: 'perso:4', kind: 'mix_view.custom_kind', name: 'Soirée', help: 'Soirée', hue: genreHue('Soirée'), source: { playlistId: 4 }, playlist: mine }
		]);
	});
});
