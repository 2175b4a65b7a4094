import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { deferred, installFakePage, type Answer, type FakePage } from '$lib/testing/fake-page';
import { entries, entry } from '$lib/testing/queue-entries';
import type { QueueState } from '$lib/stores/queue';

const list = entries;

interface Backend {
	/** Position and duration get_progress answers. */
	progress: [number, number] | (() => [number, number]);
	/** Durations open_file reports, by path (180 s otherwise). */
	durations: Record<string, number>;
}

beforeEach(() => {
	// Node has no animation frames: define them, and the fake clock drives them as 16 ms frames.
	Object.assign(globalThis, { requestAnimationFrame: () => 0, cancelAnimationFrame: () => {} });
	vi.useFakeTimers();
});
afterEach(() => {
	vi.useRealTimers();
	vi.restoreAllMocks();
});

/** Lets promise callbacks and due timers run. */
const flush = (ms = 1) => vi.advanceTimersByTimeAsync(ms);

async function load(saved: Partial<QueueState> = {}, extra: Record<string, Answer> = {}) {
	const backend: Backend = { progress: [0, 0], durations: {} };
	const commands: Record<string, Answer> = {
		get_queue: () => ({ profilId: 1, currentIndex: -1, tracks: [], isShuffled: false, repeatMode: 'off', ...saved }),
		open_file: (a) => ({ path: a.path, duration: backend.durations[a.path as string] ?? 180, tags: {} }),
		get_progress: () => (typeof backend.progress === 'function' ? backend.progress() : backend.progress)
	};
	for (const name of [
		'stop_play',
		'play_file',
		'pause_play',
		'seek_to',
		'set_next_track',
		'log_player_event',
		'replace_queue_tracks',
		'update_queue_state_index',
		'add_queue_track',
		'remove_queue_track',
		'update_queue_state_repeat_mode',
		'update_queue_state_shuffled',
		'clear_queue'
	])
		commands[name] = () => null;
	commands.playback_speed = () => 1;
	const page: FakePage = installFakePage({ commands: { ...commands, ...extra } });
	vi.resetModules();
	const { playerService } = await import('./service');
	const { queueState } = await import('$lib/stores/queue');
	const { player } = await import('$lib/stores/player');
	const { sleepTimer } = await import('$lib/stores/sleep-timer');
	const { podcastQueue } = await import('$lib/stores/podcast-queue');
	const neighbours = await import('./neighbours');
	const fromList = await import('./from-list');
	await queueState.init();
	await playerService.init();
	await flush();
	const count = (name: string) => page.calls.filter((c) => c.name === name).length;
	const sent = (name: string) => page.calls.filter((c) => c.name === name).map((c) => c.args);
	return { page, backend, playerService, queueState, player, sleepTimer, podcastQueue, neighbours, fromList, count, sent };
}

/** Starts the current entry and lets it play `ms` ms. */
async function playing(t: Awaited<ReturnType<typeof load>>, ms = 5000) {
	const q = t.queueState.get();
	await t.playerService.playFile(q.tracks[q.currentIndex]);
	t.page.emit('playback-preparing', false);
	await flush(ms);
}

describe('start-up', () => {
	it('preloads the saved current entry without playing it', async () => {
		const t = await load({ tracks: list(3), currentIndex: 1 });
		expect(t.page.names()).toEqual(['get_queue', 'set_next_track', 'stop_play', 'open_file']);
		expect(t.sent('set_next_track')).toEqual([{ path: '/m/2.flac' }]);
		expect(t.player.get()).toMatchObject({ status: 'idle', pathFile: '/m/1.flac', trackId: 'q1' });
	});

	it('an empty saved queue sends one stop_play', async () => {
		const t = await load();
		expect(t.page.names()).toEqual(['get_queue', 'stop_play']);
	});
});

describe('end of a file', () => {
	type Case = {
		name: string;
		saved: Partial<QueueState>;
		/** Ms played before the end. */
		after: number;
		duration?: number;
		setup?: (t: Awaited<ReturnType<typeof load>>) => void | Promise<void>;
		commands: string[];
		status: string;
		index: number;
	};
	const three = { tracks: list(3), currentIndex: 0 };
	const radioEnded = vi.fn();
	const cases: Case[] = [
		{
			name: 'radio: the radio handles it',
			saved: three,
			after: 5000,
			setup: (t) => {
				t.neighbours.setRadioPort({ ...t.neighbours.INERT_RADIO, isActive: () => true, ended: radioEnded });
			},
			commands: [],
			status: 'playing',
			index: 0
		},
		{ name: 'under 3 s without a duration: the output is broken', saved: three, after: 1000, duration: 0, commands: [], status: 'ended', index: 0 },
		{ name: 'under 3 s, long before the duration: broken', saved: three, after: 1000, duration: 200, commands: [], status: 'ended', index: 0 },
		{
			name: 'a 2 s track that played to its end: the next entry',
			saved: three,
			after: 1900,
			duration: 2,
			commands: ['set_next_track', 'stop_play', 'update_queue_state_index', 'open_file', 'play_file'],
			status: 'playing',
			index: 1
		},
		{
			name: 'end-of-track sleep timer: stops',
			saved: three,
			after: 5000,
			setup: (t) => t.sleepTimer.startEndOfTrack(),
			// The timer going off announces the next track again.
			commands: ['set_next_track', 'stop_play'],
			status: 'idle',
			index: 0
		},
		{
			name: 'episode queue: the next episode',
			saved: three,
			after: 5000,
			setup: async (t) => {
				t.podcastQueue.start([entry(7, '/p/podcasts/e1.mp3'), entry(8, '/p/podcasts/e2.mp3')]);
				await t.playerService.playFile(t.podcastQueue.get().tracks[0], true);
				await flush(5000);
			},
			commands: ['stop_play', 'open_file', 'play_file'],
			status: 'playing',
			index: 0
		},
		{
			name: 'repeat one: the same entry again',
			saved: { ...three, repeatMode: 'one' },
			after: 5000,
			commands: ['stop_play', 'open_file', 'play_file'],
			status: 'playing',
			index: 0
		},
		{
			name: 'repeat all with one entry: the entry again',
			saved: { tracks: list(1), currentIndex: 0, repeatMode: 'all' },
			after: 5000,
			commands: ['stop_play', 'open_file', 'play_file'],
			status: 'playing',
			index: 0
		},
		{
			name: 'end of the queue: stops on the last entry',
			saved: { tracks: list(3), currentIndex: 2 },
			after: 5000,
			commands: ['stop_play'],
			status: 'idle',
			index: 2
		}
	];
	for (const c of cases) {
		it(c.name, async () => {
			vi.spyOn(console, 'warn').mockImplementation(() => {});
			const t = await load(c.saved);
			if (c.duration !== undefined) t.backend.durations[t.queueState.get().tracks[t.queueState.get().currentIndex].path] = c.duration;
			await playing(t, c.after);
			await c.setup?.(t);
			t.page.calls.length = 0;
			t.page.emit('playback-ended', null);
			await flush(50);
			expect(t.page.names().filter((n) => !['get_progress', 'playback_speed'].includes(n))).toEqual(c.commands);
			expect(t.player.get().status).toBe(c.status);
			expect(t.queueState.get().currentIndex).toBe(c.index);
			if (c.name.startsWith('episode')) expect(t.sent('play_file')).toEqual([{ path: '/p/podcasts/e2.mp3' }]);
			if (c.name.startsWith('radio')) expect(radioEnded).toHaveBeenCalledTimes(1);
		});
	}
});

describe('track-advanced', () => {
	it('the announced entry: the index moves, nothing restarts', async () => {
		const t = await load({ tracks: list(3), currentIndex: 0 });
		await playing(t);
		t.page.calls.length = 0;
		t.page.emit('track-advanced', '/m/1.flac');
		await flush(50);
		expect(t.page.names().filter((n) => n !== 'get_progress')).toEqual(['open_file', 'set_next_track', 'update_queue_state_index']);
		expect(t.sent('set_next_track')).toEqual([{ path: '/m/2.flac' }]);
		expect(t.queueState.get().currentIndex).toBe(1);
		expect(t.player.get()).toMatchObject({ status: 'playing', trackId: 'q1', pathFile: '/m/1.flac', isPreparing: false });
	});

	const found: { name: string; path: string; index: number; log: string }[] = [
		{
			name: 'found later and earlier: the later one',
			path: '/m/same.flac',
			index: 3,
			log: "enchaînement inattendu : promu /m/same.flac, annoncé /m/2.flac, retrouvé à l'index 3"
		},
		{ name: 'not found: only a new announcement', path: '/m/none.flac', index: 1, log: "enchaînement inattendu : promu /m/none.flac, annoncé /m/2.flac, retrouvé à l'index -1" }
	];
	for (const c of found) {
		it(c.name, async () => {
			const tracks = [entry(0, '/m/same.flac'), entry(1), entry(2), entry(3, '/m/same.flac')];
			const t = await load({ tracks, currentIndex: 1 });
			await playing(t);
			t.page.calls.length = 0;
			t.page.emit('track-advanced', c.path);
			await flush(50);
			expect(t.sent('log_player_event')).toEqual([{ message: c.log }]);
			expect(t.queueState.get().currentIndex).toBe(c.index);
			expect(t.count('play_file')).toBe(0);
			// The backend took its announced track; nothing follows the last entry, so nothing is sent.
			expect(t.sent('set_next_track')).toEqual(c.index === 3 ? [] : [{ path: '/m/2.flac' }]);
		});
	}
});

describe('set_next_track', () => {
	it('is sent only when the announced path changes', async () => {
		const t = await load({ tracks: list(3), currentIndex: 0 });
		expect(t.sent('set_next_track')).toEqual([{ path: '/m/1.flac' }]);
		await t.queueState.setRepeatMode('off');
		await t.queueState.enqueue(entry(9));
		expect(t.count('set_next_track')).toBe(1);
		await t.queueState.setRepeatMode('one');
		await t.queueState.setRepeatMode('one');
		expect(t.sent('set_next_track')).toEqual([{ path: '/m/1.flac' }, { path: '/m/0.flac' }]);
		t.sleepTimer.startEndOfTrack();
		expect(t.sent('set_next_track').at(-1)).toEqual({ path: null });
		expect(t.count('set_next_track')).toBe(3);
	});
});

describe('position', () => {
	it('polls every 1,000 ms, every 300 ms while a seek settles, and hides a stale report for 5 s', async () => {
		const t = await load({ tracks: list(2), currentIndex: 0 });
		t.backend.progress = [1, 180];
		await playing(t, 10);
		const before = t.count('get_progress');
		await flush(5000);
		expect(t.count('get_progress') - before).toBe(5);
		expect(t.player.get().backendPosition).toBe(1);

		await t.playerService.seekTo(100);
		const atSeek = t.count('get_progress');
		await flush(1400);
		// The first poll after the seek is at most 1 s away, then every 300 ms.
		expect(t.count('get_progress') - atSeek).toBeGreaterThanOrEqual(2);
		expect(t.player.get().backendPosition).toBe(100);
		await flush(3000);
		expect(t.player.get().backendPosition).toBe(100);
		await flush(2000);
		expect(t.player.get().backendPosition).toBe(1);
		const settled = t.count('get_progress');
		await flush(3000);
		expect(t.count('get_progress') - settled).toBe(3);
	});

	it('an agreeing report ends the seek at once', async () => {
		const t = await load({ tracks: list(2), currentIndex: 0 });
		t.backend.progress = [1, 180];
		await playing(t, 10);
		await t.playerService.seekTo(100);
		t.backend.progress = [100.2, 180];
		await flush(1000);
		expect(t.player.get().backendPosition).toBe(100.2);
	});

	it('writes the shown position at most every 100 ms', async () => {
		const t = await load({ tracks: list(2), currentIndex: 0 });
		const t0 = Date.now();
		t.backend.progress = () => [(Date.now() - t0) / 1000, 180];
		await playing(t, 1100);
		const shown: number[] = [];
		const stop = t.player.subscribe((p) => shown.push(p.shownPosition));
		shown.length = 0;
		await flush(2000);
		stop();
		const changes = shown.filter((v, i) => i === 0 || v !== shown[i - 1]);
		expect(changes.length).toBeGreaterThan(10);
		expect(changes.length).toBeLessThanOrEqual(2000 / 100 + 3);
		expect(t.player.get().shownPosition).toBeGreaterThan(2.5);
	});
});

describe('starting', () => {
	it('of overlapping playFile calls the newer wins', async () => {
		const held = deferred();
		// The older start's open_file answers last.
		const t = await load({ tracks: list(3), currentIndex: 0 }, {
			open_file: (a) => {
				const record = { path: a.path, duration: 180, tags: {} };
				return a.path === '/m/1.flac' ? held.promise.then(() => record) : record;
			}
		});
		t.page.calls.length = 0;
		const a = t.playerService.playFile(entry(1));
		await flush();
		const b = t.playerService.playFile(entry(2));
		await flush();
		held.resolve(null);
		await Promise.all([a, b]);
		await flush();
		expect(t.sent('play_file')).toEqual([{ path: '/m/2.flac' }]);
		expect(t.player.get()).toMatchObject({ pathFile: '/m/2.flac', trackId: 'q2', status: 'playing' });
	});

	it('playFromList twice within 700 ms plays once', async () => {
		const t = await load();
		const rows = list(4);
		await t.fromList.playFromList('/m/2.flac', rows);
		await flush(300);
		await t.fromList.playFromList('/m/2.flac', rows);
		await flush(50);
		expect(t.sent('play_file')).toEqual([{ path: '/m/2.flac' }]);
		expect(t.queueState.get().currentIndex).toBe(2);
		await flush(500);
		await t.fromList.playFromList('/m/2.flac', rows);
		await flush(50);
		expect(t.count('play_file')).toBe(2);
	});

	it('a 15-minute sleep timer pauses after 900 s', async () => {
		const t = await load({ tracks: list(2), currentIndex: 0 });
		t.backend.progress = [1, 3600];
		await playing(t, 10);
		t.sleepTimer.startDuration(15);
		await flush(899_000);
		expect(t.count('pause_play')).toBe(0);
		expect(t.sleepTimer.get().remaining).toBe(1);
		await flush(1100);
		expect(t.count('pause_play')).toBe(1);
		expect(t.player.get().status).toBe('paused');
		expect(t.sleepTimer.get().mode).toBe('off');
	});
});

describe('speed', () => {
	it('changes the loaded episode speed and tells the backend, nothing without a file', async () => {
		const empty = await load({}, { podcast_set_speed: () => null });
		await empty.playerService.setSpeed(1.5);
		expect(empty.sent('podcast_set_speed')).toEqual([]);
		const t = await load({ tracks: list(2), currentIndex: 0 }, { podcast_set_speed: () => null });
		await playing(t, 10);
		await t.playerService.setSpeed(1.5);
		expect(t.sent('podcast_set_speed')).toEqual([{ path: t.queueState.get().tracks[0].path, speed: 1.5 }]);
		const { playbackSpeed } = await import('$lib/stores/player');
		const { get } = await import('svelte/store');
		expect(get(playbackSpeed)).toBe(1.5);
	});
});
