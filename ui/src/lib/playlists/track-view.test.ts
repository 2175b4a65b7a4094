import { describe, expect, it } from 'vitest';
import { BUILTIN_COLUMNS } from '$lib/tracks/columns';
import type { TrackRow } from '$lib/tracks/row';
import { chooseViewSort, fingerprintWatch, heroCovers, itemIdsByTrack, rowsForPaths, shuffleOrder, tableSortKey, viewRows, type ViewSort } from './track-view';

const row = (id: string, title: string, artist: string | null = null): TrackRow => ({ id, path: `/m/${id}.flac`, title, artist });
const received = [row('a', 'Charlie', 'Zed'), row('b', 'alpha', 'Mia'), row('c', 'Bravo', null)];
const ids = (rows: TrackRow[]) => rows.map((r) => r.id).join('');

describe('view sort', () => {
	const shown: [string, ViewSort, string][] = [
		['order ascending keeps the order received', { key: 'order', direction: 'asc' }, 'abc'],
		['order descending reverses it', { key: 'order', direction: 'desc' }, 'cba'],
		['title ascending', { key: 'title', direction: 'asc' }, 'bca'],
		['title descending', { key: 'title', direction: 'desc' }, 'acb'],
		['artist keeps empty values last', { key: 'artist', direction: 'desc' }, 'abc']
	];
	it.each(shown)('%s', (_, sort, want) => expect(ids(viewRows(received, sort, BUILTIN_COLUMNS, 'fr'))).toBe(want));

	const choices: [string, ViewSort, string, ViewSort][] = [
		['the active key flips', { key: 'order', direction: 'asc' }, 'order', { key: 'order', direction: 'desc' }],
		['and flips back', { key: 'title', direction: 'desc' }, 'title', { key: 'title', direction: 'asc' }],
		['another key starts ascending', { key: 'title', direction: 'desc' }, 'album', { key: 'album', direction: 'asc' }]
	];
	it.each(choices)('%s', (_, from, key, want) => expect(chooseViewSort(from, key)).toEqual(want));

	it('gives the table no key in order mode', () => {
		expect([tableSortKey({ key: 'order', direction: 'desc' }), tableSortKey({ key: 'album', direction: 'asc' })]).toEqual([null, 'album']);
	});
});

describe('shuffle', () => {
	it('permutes the order received, not the order shown', () => {
		const seq = [0.1, 0.9];
		const out = shuffleOrder(received, () => seq.shift() ?? 0);
		expect(ids(out)).toBe('cba');
		expect(ids(received)).toBe('abc');
	});
});

describe('fingerprint watch', () => {
	const steps: [string, [number, string | null][], boolean[]][] = [
		['the first fingerprint does not reload', [[1, 'u1|2']], [false]],
		['a change after it does', [[1, 'u1|2'], [1, 'u2|2'], [1, 'u2|2']], [false, true, false]],
		['a new id starts over', [[1, 'u1|2'], [2, 'u9|1'], [2, 'u9|2']], [false, false, true]],
		['no record yet waits for one', [[1, null], [1, 'u1|2']], [false, false]]
	];
	it.each(steps)('%s', (_, inputs, want) => {
		const watch = fingerprintWatch();
		expect(inputs.map(([id, print]) => watch(id, print))).toEqual(want);
	});
});

describe('helpers', () => {
	it('takes four distinct thumbnails', () => {
		const rows = ['x', null, 'x', 'y', '', 'z', 'w', 'v'].map((t) => ({ thumbnail_path: t }));
		expect(heroCovers(rows)).toEqual(['x', 'y', 'z', 'w']);
	});
	it('maps track ids to item ids', () => {
		expect([...itemIdsByTrack([{ library_track_id: 't1', playlist_item_id: 40 }, { library_track_id: 't2', playlist_item_id: 41 }])]).toEqual([['t1', 40], ['t2', 41]]);
	});
	it('keeps unknown paths with their record', () => {
		const rows = rowsForPaths(['/a', '/b'], [{ id: 'B', path: '/b' }], [{ path: '/a', title: 'A' }], (r) => ({ id: `path:${r.path}`, path: r.path ?? null, title: r.title }));
		expect(rows.map((r) => [r.id, r.title])).toEqual([['path:/a', 'A'], ['B', undefined]]);
	});
});
