import { get } from 'svelte/store';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { pathSource } from '$lib/playlists/add';
import { createOfflineStore, createServerStore, pathServerId, type OfflineItem, type Server, type ServerStoreDeps } from './servers';

const server = (id: number, enabled = true): Server => ({
	id,
	name: `S${id}`,
	kind: 'subsonic',
	url: 'http://127.0.0.1',
	username: 'u',
	enabled,
	pin_playlists: false,
	transcode_format: null,
	transcode_bitrate: null,
	last_sync_at: null,
	server_type: null,
	server_version: null,
	libraries: []
});

type Handler = (m: { payload: unknown }) => void;

/** A bridge over answers by command name: a function is called with the arguments, an Error is thrown. */
function bridge(answers: Record<string, unknown>) {
	const calls: [string, unknown][] = [];
	const handlers = new Map<string, Handler>();
	const call = async <T>(command: string, args?: Record<string, unknown>): Promise<T> => {
		calls.push([command, args]);
		let answer = answers[command];
		if (typeof answer === 'function') answer = await answer(args);
		if (answer instanceof Error) throw answer.message;
		return answer as T;
	};
	const listen = async (event: string, handler: Handler) => {
		handlers.set(event, handler);
		return () => handlers.delete(event);
	};
	const emit = (event: string, payload: unknown) => handlers.get(event)?.({ payload });
	return { call, listen, calls, emit, named: (name: string) => calls.filter((c) => c[0] === name) };
}

function setup(answers: Record<string, unknown>, overrides: Partial<ServerStoreDeps> = {}) {
	const b = bridge(answers);
	const offline = createOfflineStore(b.call, b.listen);
	let profil: number | null = 1;
	const log: string[] = [];
	const store = createServerStore({
		call: b.call,
		listen: b.listen,
		offline,
		profilId: () => profil,
		isServerLibrary: (id) => id === 40,
		currentPath: () => null,
		dropQueue: async () => void log.push('drop'),
		clearPlayer: () => log.push('clear'),
		refreshLibraries: async () => void log.push('libraries'),
		reloadLikedAndPlaylists: async () => void log.push('liked+playlists'),
		reloadLikedAndRecent: async () => void log.push('liked+recent'),
		reloadPlaylists: async () => void log.push('playlists'),
		errorToast: (title, message) => log.push(`toast ${title} ${message}`),
		...overrides
	});
	return { ...b, offline, store, log, setProfil: (id: number | null) => (profil = id) };
}

afterEach(() => {
	vi.useRealTimers();
	vi.restoreAllMocks();
});

describe('the server of a path', () => {
	it.each([
		['remote://12/x', 12, 12],
		['remote://12/a/b', 12, 12],
		['remote://0/x', null, 0],
		['remote://-3/x', null, 0],
		['remote://abc/x', null, 0],
		['remote://12abc/x', null, 0],
		['remote:///x', null, 0],
		['/music/a.flac', null, 0],
		['', null, 0]
	])('%s belongs to %s', (path, id, source) => {
		expect(pathServerId(path)).toBe(id);
		expect(pathSource(path)).toBe(source);
	});
});

describe('serverStore', () => {
	it('keeps reachability across loads of one profile, and drops it for another', async () => {
		const s = setup({ get_servers: [server(3)], servers_check: [[3, false]] });
		await s.store.load();
		await s.store.check();
		await s.store.load();
		expect(get(s.store).online).toEqual({ 3: false });
		s.setProfil(2);
		await s.store.load();
		expect(get(s.store)).toMatchObject({ profilId: 2, loaded: true, online: {} });
		expect(s.named('get_servers').map((c) => c[1])).toEqual([{ profilId: 1 }, { profilId: 1 }, { profilId: 2 }]);
	});

	it('drops a stale check answer and one asked for a profile no longer shown', async () => {
		let release: (pairs: unknown) => void = () => {};
		const answers: Record<string, unknown> = { get_servers: [server(3)] };
		const s = setup(answers);
		await s.store.load();
		answers.servers_check = () => new Promise((r) => (release = r));
		const stale = s.store.check();
		const releaseStale = release;
		answers.servers_check = [[3, true]];
		await s.store.check();
		releaseStale([[3, false]]);
		await stale;
		expect(get(s.store).online).toEqual({ 3: true });

		answers.servers_check = () => new Promise((r) => (release = r));
		const before = s.store.check();
		s.setProfil(2);
		answers.get_servers = [];
		await s.store.load();
		release([[3, false]]);
		await before;
		expect(get(s.store).online).toEqual({});
	});

	it('unavailable: local paths and complete copies never, else an unreachable or disabled server', async () => {
		const s = setup({
			get_servers: [server(3), server(4, false), server(5)],
			servers_check: [
				[3, false],
				[5, true]
			],
			offline_list: [
				{ path: 'remote://3/kept', server_id: 3, ready: true, size: 10 },
				{ path: 'remote://3/waiting', server_id: 3, ready: false, size: null }
			] satisfies OfflineItem[]
		});
		await s.store.load();
		await s.store.check();
		await s.offline.load();
		const cases: [string, boolean][] = [
			['/music/a.flac', false],
			['remote://3/kept', false],
			['remote://3/waiting', true],
			['remote://3/other', true],
			['remote://4/x', true],
			['remote://5/x', false],
			['remote://9/x', false]
		];
		for (const [path, expected] of cases) expect([path, s.store.unavailable(path)]).toEqual([path, expected]);
	});

	it('a failed removal leaves the queue; a removal of the playing server stops, drops, clears and reloads in order', async () => {
		const answers: Record<string, unknown> = { server_remove: new Error('base verrouillée'), get_servers: [], servers_check: [] };
		const s = setup(answers, { currentPath: () => 'remote://7/a' });
		await expect(s.store.remove(7)).rejects.toBe('base verrouillée');
		expect(s.log).toEqual([]);
		answers.server_remove = null;
		answers.stop_play = new Error('rien ne joue');
		await s.store.remove(7);
		expect(s.calls.map((c) => c[0])).toEqual(['stop_play', 'server_remove', 'stop_play', 'server_remove', 'get_servers', 'servers_check']);
		expect(s.named('server_remove')[1][1]).toEqual({ serverId: 7 });
		expect(s.log).toEqual(['drop', 'clear', 'libraries', 'liked+recent']);
	});

	it('add needs a profile, sends the credentials and reads servers, libraries and reachability again', async () => {
		const answers: Record<string, unknown> = { server_add: { ...server(5), name: 'Maison' }, get_servers: [server(5)], servers_check: [] };
		const s = setup(answers);
		s.setProfil(null);
		await expect(s.store.add({ kind: 'subsonic', url: 'http://h', username: 'u', password: 'p' }, null, ['1'])).rejects.toBe('aucun profil');
		s.setProfil(1);
		const added = await s.store.add({ kind: 'jellyfin', url: 'http://h', username: 'u', apiKey: 'k' }, 'Maison', ['1', '2']);
		expect(added.name).toBe('Maison');
		expect(s.calls.map((c) => c[0])).toEqual(['server_add', 'get_servers', 'servers_check']);
		expect(s.named('server_add')[0][1]).toEqual({ profilId: 1, kind: 'jellyfin', url: 'http://h', username: 'u', apiKey: 'k', name: 'Maison', folderIds: ['1', '2'] });
		expect(s.log).toEqual(['libraries']);
	});

	it('the switches change first and stay changed when the backend refuses', async () => {
		const answers: Record<string, unknown> = { get_servers: [server(3)], server_set_enabled: new Error('refusé'), server_set_pin_playlists: null };
		const s = setup(answers);
		await s.store.load();
		await expect(s.store.setEnabled(3, false)).rejects.toBe('refusé');
		expect(get(s.store).servers[0].enabled).toBe(false);
		await s.store.setPinPlaylists(3, true);
		expect(get(s.store).servers[0].pin_playlists).toBe(true);
		expect(s.named('server_set_pin_playlists')[0][1]).toEqual({ serverId: 3, pin: true });
		expect(s.log).toEqual(['playlists']);
		await s.store.load();
		expect(get(s.store).servers[0].enabled).toBe(true);
	});

	it('watch listens once: a play error toasts, a server library import reloads likes and playlists', async () => {
		vi.useFakeTimers();
		const s = setup({ get_servers: [server(3)], servers_check: [[3, true]], offline_list: [] });
		await s.store.watch();
		await s.store.watch();
		expect(s.named('get_servers')).toHaveLength(1);
		s.emit('server-play-error', 'délai dépassé');
		s.emit('import-complete', { library_id: 12 });
		s.emit('import-complete', { library_id: 40 });
		await vi.advanceTimersByTimeAsync(120_000);
		expect(s.log).toEqual(['toast servers.error_play délai dépassé', 'liked+playlists']);
		expect(s.named('servers_check')).toHaveLength(2);
		s.store.destroy();
	});
});

describe('offlineStore', () => {
	it('builds the two sets and the counts per server', async () => {
		const s = setup({
			offline_list: [
				{ path: 'remote://3/a', server_id: 3, ready: true, size: 100 },
				{ path: 'remote://3/b', server_id: 3, ready: false, size: null },
				{ path: 'remote://4/c', server_id: 4, ready: true, size: 5 }
			]
		});
		await s.offline.load();
		const state = get(s.offline);
		expect([...state.ready]).toEqual(['remote://3/a', 'remote://4/c']);
		expect([...state.pending]).toEqual(['remote://3/b']);
		expect(state.byServer).toEqual({ 3: { ready: 1, pending: 1, bytes: 100 }, 4: { ready: 1, pending: 0, bytes: 5 } });
	});

	it('ten offline-changed events in 200 ms make one reload', async () => {
		vi.useFakeTimers();
		const s = setup({ offline_list: [] });
		await s.offline.init();
		await s.offline.init();
		expect(s.named('offline_list')).toHaveLength(1);
		for (let i = 0; i < 10; i++) {
			s.emit('offline-changed', null);
			await vi.advanceTimersByTimeAsync(20);
		}
		await vi.advanceTimersByTimeAsync(1000);
		expect(s.named('offline_list')).toHaveLength(2);
		s.offline.destroy();
	});
});
