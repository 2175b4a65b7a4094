import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { AlbumView } from '$lib/stores/library';
import {
	albumYear,
	decadeHue,
	decadeLabel,
	decadeOf,
	groupDecades,
	isDated,
	parseDecadeRoute,
	readYearsOrder,
	sortAlbumsByYear,
	writeYearsOrder
} from './decades';

const album = (id: string, year: number | string | null, total_tracks: number, extra: Partial<AlbumView> = {}): AlbumView => ({
	id,
	title: `T${id}`,
	artist: 'A',
	year,
	total_tracks,
	...extra
});

describe('years', () => {
	it.each<[number | null | undefined, boolean]>([
		[1899, false],
		[1900, true],
		[2024, true],
		[0, false],
		[null, false],
		[undefined, false],
		[Number.NaN, false]
	])('%s dated: %s', (year, dated) => {
		expect(isDated(year)).toBe(dated);
	});

	it.each<[unknown, number | null]>([
		[1987, 1987],
		['1987', 1987],
		['1987-05-03', 1987],
		['', null],
		[null, null],
		['abc', null]
	])('album year of %j → %s', (year, value) => {
		expect(albumYear({ year })).toBe(value);
	});

	it.each([
		[1900, 1900, '1900', 125],
		[1910, 1910, '1910', 172],
		[1925, 1920, '20', 219],
		[1950, 1950, '50', 0],
		[1987, 1980, '80', 141],
		[1999, 1990, '90', 188],
		[2000, 2000, '2000', 235],
		[2023, 2020, '2020', 329],
		[2030, 2030, '2030', 16]
	])('%i: decade %i, label %s, hue %i', (year, decade, label, hue) => {
		expect(decadeOf(year)).toBe(decade);
		expect(decadeLabel(decade)).toBe(label);
		expect(decadeHue(decade)).toBe(hue);
	});
});

describe('decade route', () => {
	it.each<[string, string | null, { decade: number; year: number | null } | null]>([
		['1987', null, { decade: 1980, year: null }],
		['1987', '1975', { decade: 1980, year: null }],
		['1980', '1984', { decade: 1980, year: 1984 }],
		['1980', '1989', { decade: 1980, year: 1989 }],
		['1980', '1990', { decade: 1980, year: null }],
		['1980', 'abc', { decade: 1980, year: null }],
		['1900', null, { decade: 1900, year: null }],
		['1899', null, null],
		['abc', null, null],
		['', null, null],
		['19.80', null, null],
		['-1980', null, null]
	])('%j annee %j', (param, annee, result) => {
		expect(parseDecadeRoute(param, annee)).toEqual(result);
	});
});

describe('decade groups', () => {
	const albums = [
		album('a', 1983, 5, { artist_id: '1', artist: 'Zed' }),
		album('b', 1987, 4, { artist_id: '2', artist: 'Abba' }),
		album('c', '1983', 0, { artist_id: '1', artist: 'Zed' }),
		album('d', 1971, 9, { artist_id: null, artist: 'Nico' }),
		album('e', 1975, 0, { artist_id: null, artist: 'Nico' }),
		album('f', null, 7),
		album('g', 1850, 7),
		album('h', 2001, 12, { artist: 'Abba' })
	];

	it('groups the dated albums newest first and counts the undated', () => {
		const { decades, undated } = groupDecades(albums, 'recent');
		expect(undated).toBe(2);
		expect(decades.map((d) => [d.decade, d.albums.map((a) => a.id), d.tracks, d.artists])).toEqual([
			[2000, ['h'], 12, 1],
			[1980, ['b', 'a', 'c'], 9, 2],
			[1970, ['e', 'd'], 9, 1]
		]);
		expect([...decades[1].byYear].map(([y, list]) => [y, list.map((a) => a.id)])).toEqual([
			[1987, ['b']],
			[1983, ['a', 'c']]
		]);
	});

	it('orders them oldest first on request', () => {
		const { decades } = groupDecades(albums, 'ancien');
		expect(decades.map((d) => d.decade)).toEqual([1970, 1980, 2000]);
		expect([...decades[1].byYear.keys()]).toEqual([1983, 1987]);
	});

	it('sorts by year, then artist, then title', () => {
		const list = [
			album('1', 1990, 1, { artist: 'B', title: 'Z' }),
			album('2', 1990, 1, { artist: 'A', title: 'Y' }),
			album('3', 1991, 1, { artist: 'C', title: 'The B' }),
			album('4', 1991, 1, { artist: 'C', title: 'A' })
		];
		expect(sortAlbumsByYear(list, 'recent').map((a) => a.id)).toEqual(['4', '3', '2', '1']);
		expect(sortAlbumsByYear(list, 'ancien').map((a) => a.id)).toEqual(['2', '1', '4', '3']);
	});

	describe('stored order', () => {
		beforeEach(() => {
			const store = new Map<string, string>();
			vi.stubGlobal('window', {
				localStorage: { getItem: (k: string) => store.get(k) ?? null, setItem: (k: string, v: string) => void store.set(k, v) }
			});
		});
		afterEach(() => vi.unstubAllGlobals());

		it('defaults to newest first', () => {
			expect(readYearsOrder()).toBe('recent');
			writeYearsOrder('ancien');
			expect(window.localStorage.getItem('annees:ordre')).toBe('ancien');
			expect(readYearsOrder()).toBe('ancien');
			window.localStorage.setItem('annees:ordre', 'x');
			expect(readYearsOrder()).toBe('recent');
		});
	});
});
