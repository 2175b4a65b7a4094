import { describe, expect, it } from 'vitest';
import type { HomeRecent } from './continue';
import { cardGroups, groupKey, recentGroups, sectionFiles } from './recent';

const rec = (path: string, fields: Partial<HomeRecent> = {}): HomeRecent => ({ path, ...fields });

describe('recent section', () => {
	const list = [rec('/1'), rec('/2'), rec('/3')];
	it.each([
		['nothing loaded: without the latest', null, ['/2', '/3']],
		['a loaded path: without it', '/2', ['/1', '/3']],
		['a loaded path not in the list', '/9', ['/1', '/2', '/3']]
	])('%s', (_n, loaded, want) => {
		expect(sectionFiles(list, loaded).map((r) => r.path)).toEqual(want);
	});

	it.each([
		['album and album artist', rec('/a', { album: ' Kind Of Blue ', album_artist: 'Miles DAVIS ', artist: 'x' }), 'kind of blue\u0000miles davis'],
		['album and artist without album artist', rec('/a', { album: 'Blue', album_artist: ' ', artist: 'Joni' }), 'blue\u0000joni'],
		['no album', rec('/a/b.flac', { album: '  ', artist: 'Joni' }), 'piste:/a/b.flac'],
		['null album', rec('/c', { album: null }), 'piste:/c']
	])('the key of %s', (_n, file, key) => {
		expect(groupKey(file)).toBe(key);
	});

	it('groups in the order of first files, keeping the first thumbnail and play time', () => {
		const files = [
			rec('/1', { album: 'A', artist: 'X', last_played_at: 't1' }),
			rec('/2', { album: 'B', album_artist: 'Y', thumbnail_path: '/b.jpg', last_played_at: 't2' }),
			rec('/3', { album: 'a ', artist: 'x', thumbnail_path: '/a.jpg', last_played_at: 't3' }),
			rec('/4', { last_played_at: 't4' }),
			rec('/5', { album: 'b', album_artist: 'y', thumbnail_path: '/b2.jpg' })
		];
		const groups = recentGroups(files);
		expect(groups.map((g) => [g.album, g.artist, g.thumbnail, g.lastPlayedAt, g.files.map((f) => f.path)])).toEqual([
			['A', 'X', '/a.jpg', 't1', ['/1', '/3']],
			['B', 'Y', '/b.jpg', 't2', ['/2', '/5']],
			['', '', null, 't4', ['/4']]
		]);
	});

	it('shows groups two to six as cards', () => {
		const groups = recentGroups(Array.from({ length: 9 }, (_, i) => rec(`/${i}`, { album: `Al${i}` })));
		expect(cardGroups(groups).map((g) => g.album)).toEqual(['Al1', 'Al2', 'Al3', 'Al4', 'Al5']);
		expect(cardGroups(groups.slice(0, 1))).toEqual([]);
	});
});
