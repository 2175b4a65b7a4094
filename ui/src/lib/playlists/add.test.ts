import { describe, expect, it } from 'vitest';
import type { Playlist } from '$lib/stores/playlists';
import { addArgs, addTracksToPlaylist, pathSource, playlistErrorKey, playlistsForSource, rowsSource } from './add';
import { GENERIC_PLAYLIST_ICON, safeColor, safeIcon } from './look';

describe('add arguments', () => {
	const cases: [string, { id: string; path?: string | null }, Record<string, unknown> | null][] = [
		['a library row sends its id and path', { id: '42', path: '/m/a.flac' }, { playlistId: 7, path: '/m/a.flac', libraryTrackId: '42' }],
		['a "path:" row sends its path only', { id: 'path:/m/b.flac', path: '/m/b.flac' }, { playlistId: 7, path: '/m/b.flac' }],
		['a library row without a path sends its id', { id: '9', path: null }, { playlistId: 7, libraryTrackId: '9' }],
		['a row with neither is not sent', { id: '', path: null }, null]
	];
	it.each(cases)('%s', (_, row, args) => {
		expect(addArgs(7, row)).toEqual(args);
	});
});

describe('adding tracks', () => {
	it('sends one call at a time, skips failures, counts successes and refreshes once', async () => {
		const sent: string[] = [];
		let running = 0;
		let refreshes = 0;
		const rows = ['a', 'b', 'c', 'd', 'e'].map((n) => ({ id: n, path: `/m/${n}.flac` }));
		const result = await addTracksToPlaylist(3, rows, {
			send: async (command, args) => {
				expect(command).toBe('add_track_to_playlist');
				expect(++running).toBe(1);
				await Promise.resolve();
				running--;
				sent.push(String(args.libraryTrackId));
				if (args.libraryTrackId === 'b' || args.libraryTrackId === 'd') throw 'server_playlist_foreign_track';
			},
			refresh: () => void refreshes++,
			word: (text) => playlistErrorKey(text) ?? text
		});
		expect(sent).toEqual(['a', 'b', 'c', 'd', 'e']);
		expect(result).toEqual({ added: 3, failed: 2, error: 'servers.playlist_foreign' });
		expect(refreshes).toBe(1);
	});
});

describe('source of the tracks', () => {
	const cases: [string | null, number][] = [
		['remote://7/x', 7],
		['remote://12/a/b.flac', 12],
		['/home/me/a.flac', 0],
		['C:\\music\\a.flac', 0],
		[null, 0]
	];
	it.each(cases)('%s has source %i', (path, source) => {
		expect(pathSource(path)).toBe(source);
	});

	it('takes one track\'s path, else the library\'s server', () => {
		expect(rowsSource([{ id: '1', path: 'remote://7/x' }], 3)).toBe(7);
		expect(rowsSource([{ id: '1', path: '/a' }, { id: '2', path: '/b' }], 3)).toBe(3);
		expect(rowsSource([{ id: '1', path: '/a' }, { id: '2', path: '/b' }], null)).toBe(0);
	});

	it('offers the classic playlists of that source', () => {
		const pl = (id: number, extra: Partial<Playlist>) => ({ id, name: `P${id}`, color: '#8b5cf6', icon: 'mynaui:music', track_count: id, is_smart: false, source_id: null, ...extra }) as Playlist;
		const list = [pl(1, {}), pl(2, { source_id: 7 }), pl(3, { is_smart: true }), pl(4, { source_id: 0, color: '', icon: 'nope:x' })];
		expect(playlistsForSource(list, 0)).toEqual([
			{ id: 1, name: 'P1', color: '#8b5cf6', icon: 'mynaui:music', track_count: 1 },
			{ id: 4, name: 'P4', color: '#22c55e', icon: GENERIC_PLAYLIST_ICON, track_count: 4 }
		]);
		expect(playlistsForSource(list, 7).map((p) => p.id)).toEqual([2]);
	});
});

describe('stored colour and icon', () => {
	const colors: [string, string | null, ((v: string) => boolean) | null, string][] = [
		['a palette colour', '#22c55e', null, '#22c55e'],
		['a named colour CSS accepts', 'teal', (v) => v === 'teal', 'teal'],
		['a style injection', 'red; background: url(x)', () => false, '#8b5cf6'],
		['no CSS at hand: only hex passes', 'teal', null, '#8b5cf6'],
		['none', null, null, '#8b5cf6']
	];
	it.each(colors)('%s', (_, color, check, shown) => {
		expect(safeColor(color, undefined, check)).toBe(shown);
	});

	it('draws only icons of the compiled sets', () => {
		expect(safeIcon('mynaui:headphones')).toBe('mynaui:headphones');
		expect(safeIcon('mynaui:no-such-icon')).toBe(GENERIC_PLAYLIST_ICON);
		expect(safeIcon('<svg>')).toBe(GENERIC_PLAYLIST_ICON);
		expect(safeIcon(null)).toBe(GENERIC_PLAYLIST_ICON);
	});
});
