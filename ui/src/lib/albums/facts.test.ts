import { beforeEach, describe, expect, it } from 'vitest';
import { clearTagCache } from '$lib/tracks/tag-cache';
import type { TrackRow } from '$lib/tracks/row';
import { albumShortQuality, bestQuality, commonParent, genreGroups, qualityScore, releaseDate, recordLabel, yearCounts } from './facts';

beforeEach(() => clearTagCache());

describe('album short quality', () => {
	const cases: [number | null, number | null, string][] = [
		[24, 96000, '24/96'],
		[24, 44100, '24/44'],
		[16, 48000, ''],
		[16, 44100, ''],
		[null, 96000, ''],
		[24, null, ''],
		[1, 2822400, 'DSD64'],
		[1, 5644800, 'DSD128']
	];
	for (const [bits, rate, want] of cases) it(`${bits} bits at ${rate} Hz → "${want}"`, () => expect(albumShortQuality(bits, rate)).toBe(want));
});

describe('best quality', () => {
	it('scores 1-bit first, then bits, rate and bit rate', () => {
		expect(qualityScore({ bits_per_sample: 1, sample_rate: 2822400 })).toBe(1e9);
		expect(qualityScore({ bits_per_sample: 24, sample_rate: 96000, bitrate: 20000 })).toBe(24e6 + 96000 + 2);
	});
	const cases: { name: string; tracks: object[]; text: string; tier: string }[] = [
		{
			name: 'the highest score wins',
			tracks: [
				{ audio_format: 'flac', bits_per_sample: 16, sample_rate: 44100 },
				{ audio_format: 'flac', bits_per_sample: 24, sample_rate: 88200 },
				{ audio_format: 'flac', bits_per_sample: 24, sample_rate: 48000 }
			],
			text: 'FLAC 24 bit / 88,2 kHz',
			tier: 'hires'
		},
		{ name: 'DSD', tracks: [{ audio_format: 'dsf', bits_per_sample: 1, sample_rate: 2822400 }], text: 'DSD64', tier: 'hires' },
		{ name: 'lossy with a bit rate', tracks: [{ audio_format: 'mp3', bitrate: 320, sample_rate: 44100, bits_per_sample: 16 }], text: 'MP3 320 kb/s', tier: 'lossy' },
		{ name: 'format alone', tracks: [{ audio_format: 'ogg' }], text: 'OGG', tier: 'lossy' }
	];
	for (const c of cases) it(c.name, () => expect(bestQuality(c.tracks, 'fr')).toEqual({ text: c.text, tier: c.tier }));
	it('no tracks, no badge', () => expect(bestQuality([], 'fr')).toBeNull());
});

describe('menus', () => {
	it('genre groups: the most used spelling, ties to the smaller text, by count then name', () => {
		const albums = ['Jazz', 'jazz', 'Jazz', 'rock', 'Rock', 'Blues', null, ' '].map((genre) => ({ genre }));
		expect(genreGroups(albums)).toEqual([
			{ key: 'jazz', name: 'Jazz', count: 3 },
			{ key: 'rock', name: 'Rock', count: 2 },
			{ key: 'blues', name: 'Blues', count: 1 }
		]);
	});
	it('year counts, newest first, without missing years', () => {
		const albums = [1999, '2004', 1999, null, 0, 2010].map((year) => ({ year }));
		expect(yearCounts(albums)).toEqual([
			{ year: 2010, count: 1 },
			{ year: 2004, count: 1 },
			{ year: 1999, count: 2 }
		]);
	});
});

const row = (id: string, tags: object, path = `/m/${id}.flac`): TrackRow => ({ id, path, tags: JSON.stringify(tags) });

describe('release date', () => {
	const cases: { name: string; tracks: TrackRow[]; want: string | null }[] = [
		{ name: 'RELEASEDATE first', tracks: [row('a', { year: '2001-02-03', custom_tags: [['DATE', '2000-01-01'], ['releasedate', '1999-05-06']] })], want: '1999-05-06' },
		{ name: 'then DATE', tracks: [row('a', { year: '2001-02-03', custom_tags: [['ORIGINALDATE', '1970-01-01'], ['DATE', '2000-01-02']] })], want: '2000-01-02' },
		{ name: 'then the year field', tracks: [row('a', { year: '2001-02-03', custom_tags: [['ORIGINALDATE', '1970-01-01']] })], want: '2001-02-03' },
		{ name: 'then ORIGINALDATE', tracks: [row('a', { year: '2001', custom_tags: [['ORIGINALDATE', '1970-07-08']] })], want: '1970-07-08' },
		{ name: 'the first track holding a full date', tracks: [row('a', { year: '2001' }), row('b', { custom_tags: [['DATE', '2002-03-04']] })], want: '2002-03-04' },
		{ name: 'a year only gives none', tracks: [row('a', { year: 2001 })], want: null }
	];
	for (const c of cases) {
		it(c.name, () => {
			const d = releaseDate(c.tracks);
			if (c.want === null) return expect(d).toBeNull();
			const [y, m, day] = c.want.split('-').map(Number);
			expect([d?.getFullYear(), (d?.getMonth() ?? -1) + 1, d?.getDate(), d?.getHours()]).toEqual([y, m, day, 12]);
		});
	}
	it('label from the publisher field, else a custom tag', () => {
		expect(recordLabel(row('a', { publisher: 'ECM', custom_tags: [['LABEL', 'X']] }))).toBe('ECM');
		expect(recordLabel(row('b', { custom_tags: [['organization', 'Blue Note']] }))).toBe('Blue Note');
		expect(recordLabel(row('c', {}))).toBeNull();
	});
});

describe('deepest common parent', () => {
	const cases: [string[], string | null][] = [
		[['/m/a/CD1/01.flac', '/m/a/CD2/01.flac'], '/m/a'],
		[['/m/a/01.flac', '/m/a/02.flac'], '/m/a'],
		[['/m/a/01.flac', '/m/ab/02.flac'], '/m'],
		[['/a.flac', '/b/c.flac'], '/'],
		[[], null]
	];
	for (const [paths, want] of cases) it(JSON.stringify(paths), () => expect(commonParent(paths)).toBe(want));
});
