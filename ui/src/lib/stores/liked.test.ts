import { get } from 'svelte/store';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { deferred, installFakePage, settle, type Answer } from '$lib/testing/fake-page';

const PROFIL = { id: 1, name: 'Default', avatar: null, color: '#22c55e', role: 'Admin' };

async function load(commands: Record<string, Answer> = {}, likedPaths: string[] = []) {
	const page = installFakePage({
		commands: { get_all_profiles: () => [PROFIL], get_tracks_liked: () => likedPaths.map((path) => ({ path })), ...commands }
	});
	vi.resetModules();
	const profiles = await import('./profiles');
	await profiles.profilSelector.init();
	const store = await import('./liked');
	await store.liked.refresh();
	page.calls.length = 0;
	return {
		page,
		...store,
		paths: () => [...get(store.liked).paths].sort(),
		count: () => get(store.likedCount),
		sent: () => page.calls.map((c) => `${c.name} ${c.args.path}`)
	};
}

afterEach(() => vi.restoreAllMocks());

describe('liked', () => {
	it('loads the set and its count with the source filter', async () => {
		const { paths, count } = await load({}, ['/a', '/b', '/a']);
		expect(paths()).toEqual(['/a', '/b']);
		expect(count()).toBe(2);
	});

	const cases: [string, string[], (s: Awaited<ReturnType<typeof load>>) => Promise<unknown>, string[], string[], number][] = [
		['liking a liked path sends nothing', ['/a'], (s) => s.liked.like('/a'), [], ['/a'], 1],
		['unliking a path not liked sends nothing', [], (s) => s.liked.unlike('/a'), [], [], 0],
		['toggle likes a path not liked', [], (s) => s.liked.toggle('/a'), ['add_track_liked /a'], ['/a'], 1],
		['toggle unlikes a liked path', ['/a'], (s) => s.liked.toggle('/a'), ['remove_track_liked /a'], [], 0],
		['toggleAll on half-liked paths likes only the other half', ['/a', '/c'], (s) => s.liked.toggleAll(['/a', '/b', '/c', '/d'], true),
			['add_track_liked /b', 'add_track_liked /d'], ['/a', '/b', '/c', '/d'], 4],
		['toggleAll off unlikes every path', ['/a', '/c'], (s) => s.liked.toggleAll(['/a', '/c'], false),
			['remove_track_liked /a', 'remove_track_liked /c'], [], 0]
	];
	it.each(cases)('%s', async (_, start, act, sent, after, count) => {
		const s = await load({ add_track_liked: () => null, remove_track_liked: () => null }, start);
		await act(s);
		expect(s.sent()).toEqual(sent);
		expect(s.paths()).toEqual(after);
		expect(s.count()).toBe(count);
	});

	it('rolls a refused like back and hands the error to the caller', async () => {
		const s = await load({ add_track_liked: () => Promise.reject('refused') }, ['/x']);
		await expect(s.liked.like('/a')).rejects.toBe('refused');
		expect(s.paths()).toEqual(['/x']);
		expect(s.count()).toBe(1);
	});

	it('rolls a refused unlike back', async () => {
		const s = await load({ remove_track_liked: () => Promise.reject('refused') }, ['/a']);
		await expect(s.liked.unlike('/a')).rejects.toBe('refused');
		expect(s.paths()).toEqual(['/a']);
		expect(s.count()).toBe(1);
	});

	it('keeps both of two concurrent toggles, shown at once', async () => {
		const answers = new Map([['/a', deferred()], ['/b', deferred()]]);
		const s = await load({ add_track_liked: (a) => answers.get(String(a.path))!.promise, remove_track_liked: () => null });
		const both = Promise.all([s.liked.toggle('/a'), s.liked.toggle('/b')]);
		expect(s.paths()).toEqual(['/a', '/b']);
		expect(s.count()).toBe(2);
		answers.get('/b')!.resolve(null);
		answers.get('/a')!.resolve(null);
		await both;
		expect(s.paths()).toEqual(['/a', '/b']);
		expect(s.count()).toBe(2);
	});
});

describe('recent', () => {
	it('skips a refresh asked while one runs', async () => {
		const answer = deferred<unknown>();
		const s = await load({ get_recent_files: () => answer.promise });
		const first = s.recent.refreshRecent();
		await s.recent.refreshRecent();
		expect(s.page.names()).toEqual(['get_recent_files']);
		expect(s.page.calls[0].args).toEqual({ profilId: 1, sourceId: null });
		answer.resolve([{ path: '/a' }, { path: '/b' }]);
		await first;
		expect(get(s.recentCount)).toBe(2);
		expect(get(s.recent).tracks.map((r) => r.path)).toEqual(['/a', '/b']);
	});

	it('keeps the list when a refresh fails, and runs again after it', async () => {
		let fail = false;
		const s = await load({ get_recent_files: () => (fail ? Promise.reject('down') : [{ path: '/a' }]) });
		await s.recent.refreshRecent();
		fail = true;
		await expect(s.recent.refreshRecent()).rejects.toBe('down');
		expect(get(s.recentCount)).toBe(1);
		fail = false;
		await s.recent.refreshRecent();
		expect(s.page.names()).toEqual(['get_recent_files', 'get_recent_files', 'get_recent_files']);
	});

	it('empties at once on clear, before the backend answers', async () => {
		const answer = deferred<unknown>();
		const s = await load({ get_recent_files: () => [{ path: '/a' }], clear_recent_files: () => answer.promise });
		await s.recent.refreshRecent();
		const clearing = s.recent.clearRecent();
		expect(get(s.recentCount)).toBe(0);
		answer.resolve(null);
		await clearing;
		await settle(1);
		expect(s.page.calls.at(-1)).toEqual({ name: 'clear_recent_files', args: { profilId: 1, sourceId: null } });
	});
});

describe('pathOnlyRow', () => {
	it('builds a row from a record', async () => {
		const { pathOnlyRow } = await load();
		expect(pathOnlyRow({ path: 'C:\\m\\Song.FLAC', title: '  Hi ', artist: 'X', duration: 12 })).toMatchObject({
			id: 'path:C:\\m\\Song.FLAC',
			filename: 'Song.FLAC',
			extension: 'flac',
			title: 'Hi',
			title_normalized: '  hi ',
			artist: 'X',
			album: null,
			duration: 12,
			disc_number: 1,
			play_count: 0,
			size: 0,
			file_size: null,
			status: 'ok',
			is_available: true,
			favorite: false,
			created_at: ''
		});
	});

	const names: [string, string, string, string, string][] = [
		['a plain file', '/m/a.mp3', 'a.mp3', 'mp3', 'a'],
		['backslashes read as slashes', 'D:\\Musique\\Nuit.Ogg', 'Nuit.Ogg', 'ogg', 'Nuit'],
		['a dot file has no extension', '/m/.hidden', '.hidden', '', '.hidden'],
		['no dot', '/m/README', 'README', '', 'README']
	];
	it.each(names)('%s', async (_, path, filename, extension, title) => {
		const { pathOnlyRow } = await load();
		expect(pathOnlyRow(path)).toMatchObject({ id: `path:${path}`, path, filename, extension, title, disc_number: 1, play_count: 0 });
	});

	const records: [string, Record<string, unknown>, Record<string, unknown>][] = [
		['no title gives the file name', { path: '/m/x.flac', title: '   ' }, { title: 'x' }],
		['a null title too', { path: '/m/Y.flac', title: null }, { title: 'Y', title_normalized: 'y' }],
		['the record\'s disc and play count are kept', { path: '/m/z.flac', disc_number: 2, play_count: 7 }, { disc_number: 2, play_count: 7 }],
		['missing disc and plays give 1 and 0', { path: '/m/z.flac', disc_number: null, play_count: null }, { disc_number: 1, play_count: 0 }],
		['a size fills both fields', { path: '/m/z.flac', file_size: 900 }, { size: 900, file_size: 900 }]
	];
	it.each(records)('%s', async (_, record, want) => {
		const { pathOnlyRow } = await load();
		expect(pathOnlyRow(record as { path: string })).toMatchObject(want);
	});
});
