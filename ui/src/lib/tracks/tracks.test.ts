import { describe, expect, it } from 'vitest';
import { buildColumns, columnFor, parseColumnWidths, parseTrackColumns, tagLabel } from './columns';
import { bitrateText, channelsText, qualityLine, qualityTier, shortQuality } from './quality';
import { queueItemsFromRows, randomSample, shuffled, singleQueueItem } from './queue-items';
import type { TrackRow } from './row';
import { sortRows } from './sort';
import { clearTagCache, parseTags, tagColumnValue, tagValue } from './tag-cache';
import { columnWidth, dragWidth, fillingColumn, fitWidth, gridTemplate, mergeWidth } from './widths';

const DEFAULT = ['index', 'cover', 'title', 'album', 'quality', 'rating', 'duration'];

describe('track_columns', () => {
	it.each([
		['["album"]', ['index', 'cover', 'title', 'album']],
		['[]', ['index', 'cover', 'title']],
		['["index","cover","title","artist","album","rating","duration"]', DEFAULT],
		['["artist","album","rating","duration"]', DEFAULT],
		['["title","genre"]', ['title', 'genre']],
		['not json', DEFAULT],
		['{"a":1}', DEFAULT],
		['["album", 3]', DEFAULT],
		['', DEFAULT]
	])('%s', (stored, keys) => expect(parseTrackColumns(stored)).toEqual(keys));

	it('skips keys that name no column and builds tag columns', () => {
		const cols = buildColumns(['index', 'nope', 'tag:composer', 'tag:custom:MOOD', 'tag:title', 'tag:']);
		expect(cols.map((c) => [c.key, c.label, c.width])).toEqual([
			['index', '#', 20],
			['tag:composer', 'Compositeur', 128],
			['tag:custom:MOOD', 'MOOD', 128]
		]);
		expect(columnFor('album', (k) => (k === 'album' ? 'Album (en)' : null))!.label).toBe('Album (en)');
		expect(tagLabel('replaygain_track_gain', null)).toBe('replaygain track gain');
		expect(tagLabel('mood', 'Mood')).toBe('Mood');
	});
});

describe('track_column_widths', () => {
	it.each([
		['{"album":20,"artist":2000,"genre":32,"year":1600,"path":"90"}', { genre: 32, year: 1600 }],
		['[]', {}],
		['garbage', {}],
		['{"title":300.4}', { title: 300.4 }]
	])('%s', (stored, widths) => expect(parseColumnWidths(stored)).toEqual(widths));

	const cols = buildColumns(['index', 'cover', 'title', 'album', 'duration']);
	it('applies the fixed and least widths, one filling column or a filler', () => {
		expect(cols.map((c) => columnWidth(c, { cover: 300, index: 10, duration: 30 }, 'compact'))).toEqual([28, 40, 240, 176, 44]);
		expect(columnWidth(cols[1], {}, 'detailed')).toBe(68);
		expect(fillingColumn(cols, {})).toBe('title');
		expect(gridTemplate(cols, {})).toBe('var(--col-0) var(--col-1) minmax(180px, 1fr) var(--col-3) var(--col-4) 56px');
		expect(gridTemplate(cols, { title: 300 })).toBe('var(--col-0) var(--col-1) var(--col-2) var(--col-3) var(--col-4) 1fr 56px');
	});
	it('bounds drags and fits, merges rounded widths', () => {
		expect(dragWidth(cols[2], 240, -200)).toBe(180);
		expect(dragWidth(cols[2], 240, 5000)).toBe(1600);
		expect(dragWidth(cols[3], 176, -500)).toBe(32);
		expect(dragWidth(cols[3], 176, 5000)).toBe(600);
		expect(fitWidth(['ab', 'abcd'], (s) => s.length * 7.3)).toBe(58);
		expect(fitWidth([''], () => 0)).toBe(32);
		expect(fitWidth(['x'], () => 900)).toBe(600);
		expect(mergeWidth({ title: 300 }, 'album', 201.6)).toBe('{"title":300,"album":202}');
		expect(mergeWidth({ title: 300 }, 'title', null)).toBe('{}');
	});
});

const row = (id: string, fields: Partial<TrackRow> = {}): TrackRow => ({ id, path: `/m/${id}.flac`, ...fields });

describe('sort', () => {
	const cols = buildColumns(['title', 'year', 'duration', 'rating']);
	const ids = (rows: TrackRow[]) => rows.map((r) => r.id);
	const rows = [
		row('a', { year: '1999', title: 'Track 10', duration: 200 }),
		row('b', { year: null, title: 'track 2', duration: 100 }),
		row('c', { year: '1985', title: 'Été', duration: 100 }),
		row('d', { year: '', title: '', duration: 300 }),
		row('e', { year: '2001', title: 'alpha', duration: null })
	];
	it.each([
		['year', 'asc', ['c', 'a', 'e', 'b', 'd']],
		['year', 'desc', ['e', 'a', 'c', 'b', 'd']],
		['title', 'asc', ['e', 'c', 'b', 'a', 'd']],
		['title', 'desc', ['a', 'b', 'c', 'e', 'd']],
		['duration', 'asc', ['b', 'c', 'a', 'd', 'e']],
		['duration', 'desc', ['d', 'a', 'b', 'c', 'e']],
		['unknown', 'asc', ['a', 'b', 'c', 'd', 'e']],
		[null, 'desc', ['a', 'b', 'c', 'd', 'e']]
	] as const)('%s %s', (key, dir, want) => expect(ids(sortRows(rows, key, dir, cols))).toEqual(want));
});

describe('quality', () => {
	it.each([
		[{ audio_format: 'DSF', bits_per_sample: 1, sample_rate: 2822400 }, 'DSD64', 'hires'],
		[{ audio_format: 'DFF', bits_per_sample: 1, sample_rate: 5644800 }, 'DSD128', 'hires'],
		[{ audio_format: 'DSF', sample_rate: 11289600 }, 'DSD256', 'hires'],
		[{ audio_format: 'DSF', bits_per_sample: 1, sample_rate: 22579200 }, 'DSD512', 'hires'],
		[{ audio_format: 'DSF', bits_per_sample: 1, sample_rate: 45158400 }, 'DSD1024', 'hires'],
		[{ audio_format: 'DSF', bits_per_sample: 1, sample_rate: 3000000 }, 'DSD', 'hires'],
		[{ audio_format: 'flac', bits_per_sample: 24, sample_rate: 44100 }, 'FLAC 24/44,1', 'hires'],
		[{ audio_format: 'FLAC', bits_per_sample: 16, sample_rate: 48000 }, 'FLAC 16/48', 'lossless'],
		[{ audio_format: 'WAV', bits_per_sample: 16, sample_rate: 44100 }, 'WAV 16/44,1', 'lossless'],
		[{ audio_format: 'MP3', bitrate: 320 }, 'MP3', 'lossy'],
		[{ audio_format: 'FLAC', bits_per_sample: 16, sample_rate: 96000 }, 'FLAC 16/96', 'hires']
	])('%o', (facts, label, tier) => {
		expect(shortQuality(facts, 'fr')).toBe(label);
		expect(shortQuality(facts, 'en')).toBe(label.replace(',', '.'));
		expect(qualityTier(facts)).toBe(tier);
	});
	it.each([
		[0, ''],
		[-3, ''],
		[128, '128 kb/s'],
		[999.4, '999 kb/s'],
		[999.6, '1.0 Mb/s'],
		[1000, '1.0 Mb/s'],
		[1411, '1.4 Mb/s'],
		[null, '']
	])('bit rate %s', (kbps, text) => {
		expect(bitrateText(kbps, 'en')).toBe(text);
		expect(bitrateText(kbps, 'fr')).toBe(text.replace('.', ','));
	});
	it.each([
		[1, 'Mono'],
		[2, 'Stéréo'],
		[6, '5.1'],
		[8, '7.1'],
		[4, '4 ch'],
		[0, '']
	])('channels %s', (n, text) => expect(channelsText(n, 'Mono', 'Stéréo')).toBe(text));
	it('writes the detailed line', () => {
		expect(qualityLine({ audio_format: 'flac', bits_per_sample: 24, sample_rate: 96000 }, 'fr')).toBe('FLAC · 24 bit · 96 kHz');
		expect(qualityLine({ audio_format: 'flac', bits_per_sample: 24, sample_rate: 88200 }, 'en')).toBe('FLAC · 24 bit · 88.2 kHz');
		expect(qualityLine({ audio_format: 'flac', bits_per_sample: 24, sample_rate: 88200 }, 'fr')).toBe('FLAC · 24 bit · 88,2 kHz');
		expect(qualityLine({ audio_format: 'MP3', bitrate: 256 }, 'fr')).toBe('MP3 · 256 kb/s');
		expect(qualityLine({ audio_format: 'DSF', bits_per_sample: 1, sample_rate: 2822400 }, 'fr')).toBe('DSD64');
	});
});

describe('tag values', () => {
	it.each([
		['  x ', 'x'],
		['   ', null],
		[120, '120'],
		[true, 'true'],
		[null, null],
		[['a'], null],
		[{ a: 1 }, null]
	])('%o', (v, want) => expect(tagValue(v)).toBe(want));

	it('parses the record once per row id until cleared', () => {
		clearTagCache();
		const tags = JSON.stringify({ composer: ' Bach ', bpm: 90, custom_tags: [['MOOD', 'calm'], ['MOOD', 'sad'], ['X', 3]] });
		const r = row('t1', { tags });
		expect(tagColumnValue(r, 'composer')).toBe('Bach');
		expect(tagColumnValue(r, 'bpm')).toBe('90');
		expect(tagColumnValue(r, 'custom:MOOD')).toBe('calm');
		expect(tagColumnValue(r, 'custom:X')).toBeNull();
		expect(tagColumnValue(row('t1', { tags: null }), 'composer')).toBe('Bach');
		clearTagCache();
		expect(tagColumnValue(row('t1', { tags: null }), 'composer')).toBeNull();
		expect(parseTags('[1]')).toBeNull();
		expect(parseTags('{bad')).toBeNull();
	});
});

describe('queue items', () => {
	it('skip rows without a path, fall back field by field', () => {
		const got = queueItemsFromRows(
			[
				{ id: '1', path: '/a.flac', title: 'A', artist: 'X', duration: 10, thumbnail_path: '/c.jpg' },
				{ id: '2', path: null },
				{ id: '3', path: '/b.mp3', name: 'N', artist_name: 'Y', cover: '/d.jpg' },
				{ id: '4', path: '/c.mp3', filename: 'c.mp3' },
				{ id: '5', path: '/d.mp3' }
			],
			null
		);
		expect(got.map(({ queueId, ...rest }) => (expect(queueId).toMatch(/^[0-9a-f-]{36}$/), rest))).toEqual([
			{ profilId: 1, path: '/a.flac', title: 'A', artist: 'X', duration: 10, cover: '/c.jpg', position: 0 },
			{ profilId: 1, path: '/b.mp3', title: 'N', artist: 'Y', duration: null, cover: '/d.jpg', position: 1 },
			{ profilId: 1, path: '/c.mp3', title: 'c.mp3', artist: null, duration: null, cover: null, position: 2 },
			{ profilId: 1, path: '/d.mp3', title: 'Inconnu', artist: null, duration: null, cover: null, position: 3 }
		]);
		const { queueId, ...one } = singleQueueItem({ id: '9', path: '/e.mp3' }, 4, 'Titre inconnu', 'Artiste inconnu')!;
		expect(queueId).not.toBe(got[0].queueId);
		expect(one).toEqual({ profilId: 4, path: '/e.mp3', title: 'Titre inconnu', artist: 'Artiste inconnu', duration: 0, cover: '/images/no-cd.png', position: 0 });
		expect(singleQueueItem({ id: 'x', path: null }, 1, '', '')).toBeNull();
	});
	it('shuffles into a permutation and samples without repeats', () => {
		const seq = [0.9, 0.1, 0.5, 0.3];
		let i = 0;
		const rnd = () => seq[i++ % seq.length];
		const s = shuffled([1, 2, 3, 4, 5], rnd);
		expect([...s].sort()).toEqual([1, 2, 3, 4, 5]);
		const sample = randomSample([1, 2, 3, 4, 5], 3, rnd);
		expect(sample).toHaveLength(3);
		expect(new Set(sample).size).toBe(3);
		expect(randomSample([1, 2], 5)).toHaveLength(2);
	});
});
