import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { deferred, installFakePage, type Answer, type FakePage } from '$lib/testing/fake-page';
import { entries, entry } from '$lib/testing/queue-entries';
import type { QueueState } from '$lib/stores/queue';
import { get } from 'svelte/store';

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

async function load(saved: Partial<QueueState> = {}, extra: Record<string, Answer> = {}, options: { profile?: boolean } = {}) {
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
	const { profilSelector } = await import('$lib/stores/profiles');
	const { settingsStore } = await import('$lib/stores/settings');
	const { toasts } = await import('$lib/stores/toasts');
	const { playStats } = await import('$lib/stores/player');
	if (options.profile) profilSelector.setProfile(PROFILE as never);
	await queueState.init();
	await playerService.init();
	await flush();
	const count = (name: string) => page.calls.filter((c) => c.name === name).length;
	const sent = (name: string) => page.calls.filter((c) => c.name === name).map((c) => c.args);
	return {
		page,
		backend,
		playerService,
		queueState,
		player,
		sleepTimer,
		podcastQueue,
		neighbours,
		fromList,
		profilSelector,
		settingsStore,
		toasts,
		playStats,
		count,
		sent
	};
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
		expect(t.page.names()).toEqual(['get_queue', 'set_next_track', 'get_progress', 'stop_play', 'open_file']);
		expect(t.sent('set_next_track')).toEqual([{ path: '/m/2.flac' }]);
		expect(t.player.get()).toMatchObject({ status: 'idle', pathFile: '/m/1.flac', trackId: 'q1' });
	});

	it('an empty saved queue sends one stop_play', async () => {
		const t = await load();
		expect(t.page.names()).toEqual(['get_queue', 'get_progress', 'stop_play']);
	});

	describe('a playback begun by another caller while the page loaded goes on', () => {
		const held = { progress: deferred<[number, number]>() };
		const cases: { name: string; saved: Partial<QueueState>; progress: Answer; prepared?: boolean; loads: boolean }[] = [
			{ name: 'heard already', saved: { tracks: list(3), currentIndex: 1 }, progress: () => [3.5, 40], loads: false },
			{ name: 'its file opened, nothing heard yet', saved: { tracks: list(3), currentIndex: 1 }, progress: () => [0, 40], loads: false },
			{ name: 'with an empty saved queue', saved: {}, progress: () => [3.5, 40], loads: false },
			{
				name: 'prepared while the question was out',
				saved: { tracks: list(3), currentIndex: 1 },
				progress: () => held.progress.promise,
				prepared: true,
				loads: false
			},
			{ name: 'a failed question: loaded as usual', saved: { tracks: list(3), currentIndex: 1 }, progress: () => Promise.reject('boom'), loads: true }
		];
		for (const c of cases) {
			it(c.name, async () => {
				held.progress = deferred<[number, number]>();
				vi.spyOn(console, 'warn').mockImplementation(() => {});
				const t = await load(c.saved, { get_progress: c.progress });
				if (c.prepared) {
					t.page.emit('playback-preparing', true);
					held.progress.resolve([0, 0]);
					await flush();
				}
				const names = t.page.names().filter((n) => n === 'stop_play' || n === 'open_file');
				expect(names).toEqual(c.loads ? ['stop_play', 'open_file'] : []);
				expect(t.player.get().trackId).toBe(c.loads ? 'q1' : null);
			});
		}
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
			// The episode's resume position is asked first; without its backend it counts as 0.
			commands: ['podcast_resume_position', 'stop_play', 'open_file', 'play_file'],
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

describe('paths-moved', () => {
	it('the queue, the bar and the announcement follow the files; what plays goes on, nothing is written', async () => {
		const t = await load({ tracks: list(3), currentIndex: 0 });
		await playing(t);
		t.page.calls.length = 0;
		t.page.emit('paths-moved', { files: [['/m/0.flac', '/n/0.flac'], ['/m/1.flac', '/n/1.flac'], ['/elsewhere.flac', '/x.flac']], folders: [] });
		await flush(50);
		expect(t.queueState.get().tracks.map((e) => e.path)).toEqual(['/n/0.flac', '/n/1.flac', '/m/2.flac']);
		expect(t.player.get()).toMatchObject({ status: 'playing', trackId: 'q0', pathFile: '/n/0.flac' });
		expect(t.player.get().audioFile?.path).toBe('/n/0.flac');
		expect(t.page.names().filter((n) => n !== 'get_progress')).toEqual(['set_next_track']);
		expect(t.sent('set_next_track')).toEqual([{ path: '/n/1.flac' }]);

		// A hand-over told with the old path still finds its entry; a folder move is followed too.
		t.page.emit('track-advanced', '/m/1.flac');
		await flush(50);
		expect(t.queueState.get().currentIndex).toBe(1);
		expect(t.sent('open_file').at(-1)).toEqual({ path: '/n/1.flac' });
		expect(t.count('log_player_event')).toBe(0);
		t.page.emit('paths-moved', { files: [], folders: [['/n', '/p']] });
		await flush(50);
		expect(t.queueState.get().tracks.map((e) => e.path)).toEqual(['/p/0.flac', '/p/1.flac', '/m/2.flac']);
		expect(t.player.get().pathFile).toBe('/p/1.flac');
		expect(t.count('play_file')).toBe(0);
		expect(t.count('stop_play')).toBe(0);
		expect(t.count('replace_queue_tracks')).toBe(0);
	});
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

	describe('the shown position is written once per step: the clock once a second', () => {
		const cases = [
			{ duration: 30, step: 0.25 },
			{ duration: 180, step: 0.5 },
			{ duration: 1200, step: 1 }
		];
		for (const c of cases) {
			it(`${c.duration} s: every ${c.step} s`, async () => {
				const t = await load({ tracks: list(2), currentIndex: 0 });
				const t0 = Date.now();
				t.backend.progress = () => [(Date.now() - t0) / 1000, c.duration];
				await playing(t, 1100);
				const writes: { at: number; shown: number }[] = [];
				let last = t.player.get().shownPosition;
				const stop = t.player.subscribe((p) => {
					if (p.shownPosition !== last) writes.push({ at: Date.now(), shown: (last = p.shownPosition) });
				});
				await flush(4000);
				stop();
				expect(writes.length).toBeGreaterThanOrEqual(4 / c.step - 1);
				expect(writes.length).toBeLessThanOrEqual(4 / c.step + 1);
				const steps = writes.map((w) => Math.floor(w.shown / c.step + 1e-9));
				const seconds = writes.map((w) => Math.floor(w.shown));
				for (let i = 1; i < writes.length; i++) {
					expect(steps[i] - steps[i - 1]).toBe(1);
					expect(writes[i].at - writes[i - 1].at).toBeGreaterThanOrEqual(240);
				}
				// Each second shown once, none skipped.
				expect(new Set(seconds).size).toBe(seconds.at(-1)! - seconds[0] + 1);
				expect(t.player.get().shownPosition).toBeGreaterThan(4.5);
			});
		}
	});

	describe('while the page is hidden', () => {
		async function withVisibility() {
			const t = await load({ tracks: list(2), currentIndex: 0 });
			const listeners = new Set<() => void>();
			const doc = document as unknown as Record<string, unknown>;
			Object.assign(doc, {
				visibilityState: 'visible',
				addEventListener: (name: string, f: () => void) => name === 'visibilitychange' && listeners.add(f),
				removeEventListener: (_: string, f: () => void) => listeners.delete(f)
			});
			t.playerService.destroy();
			await t.playerService.init();
			const show = (shown: boolean) => {
				doc.visibilityState = shown ? 'visible' : 'hidden';
				for (const f of [...listeners]) f();
			};
			return { ...t, show };
		}

		it('schedules nothing but the position poll, and takes the position fresh when shown', async () => {
			const t = await withVisibility();
			let position = 10;
			t.backend.progress = () => [position, 180];
			await playing(t, 1100);
			t.show(false);
			await flush(600);
			// Only the 1 s poll is left; its reports tell no view, the shown position kept true with them.
			expect(vi.getTimerCount()).toBe(1);
			let writes = 0;
			const stop = t.player.subscribe(() => writes++);
			writes = 0;
			const polls = t.count('get_progress');
			position = 20;
			await flush(3000);
			stop();
			expect(t.count('get_progress') - polls).toBe(3);
			expect(writes).toBe(0);
			expect(t.player.get().shownPosition).toBeCloseTo(20, 0);

			// Shown: a report at once, told to the views, and the clock from it.
			position = 60;
			const before = t.count('get_progress');
			let told = 0;
			const watch = t.player.subscribe((p) => (told = p.shownPosition));
			t.show(true);
			await flush(1);
			watch();
			expect(t.count('get_progress')).toBe(before + 1);
			expect(t.player.get().shownPosition).toBeCloseTo(60, 0);
			expect(told).toBeCloseTo(60, 0);
			expect(vi.getTimerCount()).toBe(2);
		});

		it('a start while hidden waits for the page to be shown', async () => {
			const t = await withVisibility();
			t.backend.progress = [30, 180];
			t.show(false);
			await playing(t, 2500);
			expect(vi.getTimerCount()).toBe(1);
			t.show(true);
			await flush(1);
			expect(t.player.get().shownPosition).toBeCloseTo(30, 0);
		});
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

	it('play and pause act on the episode queue while it plays, not on the play queue', async () => {
		const t = await load({ tracks: list(2), currentIndex: 0 });
		t.podcastQueue.start([entry(7, '/p/podcasts/e1.mp3')]);
		await t.playerService.playFile(t.podcastQueue.get().tracks[0], true);
		await flush();
		t.page.calls.length = 0;
		await t.playerService.handleTogglePlay();
		expect(t.player.get()).toMatchObject({ pathFile: '/p/podcasts/e1.mp3', status: 'paused' });
		// Stopped: the episode starts again, not the play queue's entry.
		t.player.update({ status: 'idle' });
		await t.playerService.handleTogglePlay();
		await flush();
		expect(t.sent('play_file')).toEqual([{ path: '/p/podcasts/e1.mp3' }]);
		expect(t.podcastQueue.isActive()).toBe(true);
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

type Loaded = Awaited<ReturnType<typeof load>>;

/** Awaits an operation that waits on timers, the fake clock moving `ms` meanwhile. */
async function during<T>(operation: Promise<T>, ms = 3000): Promise<T> {
	await flush(ms);
	return operation;
}
const PROFILE = { id: 1, name: 'A', avatar: null, color: '#fff', role: 'Admin' };

/** A profile selected, `duration` s tracks whose position advances one second per poll. */
async function counting(duration: number, saved: Partial<QueueState> = { tracks: list(2), currentIndex: 0 }, extra: Record<string, Answer> = {}) {
	let position = 0;
	let reported = 0;
	// As the backend: nothing to report before its first playback.
	let played = false;
	const at: Record<string, number[]> = {};
	/** The positions of the reports a command followed. */
	const note = (name: string) => (at[name] ??= []).push(reported);
	const t = await load(saved, {
		open_file: (a) => ({ path: a.path, duration, tags: {} }),
		get_progress: () => (played ? [(reported = position++), duration] : [0, 0]),
		play_file: () => {
			played = true;
			return null;
		},
		insert_recent_file: () => null,
		save_playback_position: () => note('save_playback_position'),
		mark_track_played: () => {
			note('mark_track_played');
			return { play_count: (at.mark_track_played ?? []).length, last_played_at: '2026-12-16T18:00:00Z' };
		},
		scrobble_listen: () => note('scrobble_listen'),
		set_setting: () => null,
		...extra
	});
	t.profilSelector.setProfile(PROFILE as never);
	/** The next report is at `p` seconds. */
	const moveTo = (p = 0) => (position = p);
	return { ...t, at, restart: () => moveTo(0), moveTo };
}

describe('counted plays and scrobbles', () => {
	const cases: { name: string; duration: number; threshold?: string; counted: number; scrobbled: number | null }[] = [
		{ name: '30 s: counted at 15 s, never scrobbled', duration: 30, counted: 15, scrobbled: null },
		{ name: '10 min: counted at 60 s, scrobbled at 240 s', duration: 600, counted: 60, scrobbled: 240 },
		{ name: '6 min: scrobbled at 180 s', duration: 360, counted: 60, scrobbled: 180 },
		{ name: '"90" and 200 s: counted at 180 s', duration: 200, threshold: '90', counted: 180, scrobbled: 100 },
		{ name: 'unknown duration: counted at 60 s, never scrobbled', duration: 0, counted: 60, scrobbled: null }
	];
	for (const c of cases) {
		it(c.name, async () => {
			const t = await counting(c.duration);
			if (c.threshold) await t.settingsStore.set('listen_threshold', c.threshold);
			vi.spyOn(console, 'error').mockImplementation(() => {});
			await t.playerService.playFile(t.queueState.get().tracks[0]);
			const startedAt = Math.floor(Date.now() / 1000);
			await flush(300_000);
			expect(t.at.mark_track_played).toEqual([c.counted]);
			expect(t.at.scrobble_listen ?? []).toEqual(c.scrobbled === null ? [] : [c.scrobbled]);
			if (c.scrobbled !== null)
				expect(t.sent('scrobble_listen')).toEqual([{ profilId: 1, path: '/m/0.flac', listenedAt: startedAt }]);
			expect(get(t.playStats)['/m/0.flac']).toEqual({ play_count: 1, last_played_at: '2026-12-16T18:00:00Z' });
		});
	}

	it('the missing backends of now playing and podcasts are absorbed', async () => {
		const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
		const t = await counting(600, undefined, { scrobble_listen: undefined as never });
		await t.playerService.playFile(t.queueState.get().tracks[0]);
		await flush(250_000);
		expect(t.sent('scrobble_now_playing')).toEqual([{ profilId: 1, path: '/m/0.flac' }]);
		expect(t.count('scrobble_listen')).toBe(1);
		expect(errors).toHaveBeenCalledWith('[lecture] scrobble_listen :', 'Command scrobble_listen not found');
		// Playback goes on: the poll still runs.
		const polls = t.count('get_progress');
		await flush(3000);
		expect(t.count('get_progress') - polls).toBe(3);
		expect(t.player.get().status).toBe('playing');
	});

	it('once per start, again after a hand-over and a repeat', async () => {
		const t = await counting(100, { tracks: list(2), currentIndex: 0, repeatMode: 'one' });
		await t.playerService.playFile(t.queueState.get().tracks[0]);
		await flush(90_000);
		expect(t.count('mark_track_played')).toBe(1);
		expect(t.count('scrobble_listen')).toBe(1);
		// Repeat one announced the entry itself; the backend hands over to it.
		t.restart();
		t.page.emit('track-advanced', '/m/0.flac');
		await flush(90_000);
		expect(t.count('mark_track_played')).toBe(2);
		expect(t.count('scrobble_listen')).toBe(2);
		expect(t.count('insert_recent_file')).toBe(2);
		t.restart();
		t.page.emit('playback-ended', null);
		await flush(90_000);
		expect(t.count('mark_track_played')).toBe(3);
		expect(t.count('scrobble_listen')).toBe(3);
		expect(t.at.mark_track_played).toEqual([50, 50, 50]);
	});
});

describe('saving the position', () => {
	it('at most once per 5 s, and at once after a seek back', async () => {
		const t = await counting(3600);
		await t.playerService.playFile(t.queueState.get().tracks[0]);
		await flush(21_000);
		expect(t.at.save_playback_position).toEqual([5, 10, 15, 20]);
		expect(t.sent('save_playback_position')[0]).toEqual({ profilId: 1, path: '/m/0.flac', position: 5, duration: 3600 });
		// Back from 21 s to 3 s: 3 s is saved, then 8 s.
		t.moveTo(3);
		await t.playerService.seekTo(3);
		await flush(7000);
		expect(t.at.save_playback_position.slice(4)).toEqual([3, 8]);
	});
});

describe('resume', () => {
	const row = (path: string, last_position: number | null, duration: number | null = 180) => ({ path, last_position, duration });
	const cases: { name: string; path?: string; recent: Answer; podcast?: Answer; seek: number | null }[] = [
		{ name: 'saved at 125 s: resumes there', recent: () => [row('/m/0.flac', 125)], seek: 125 },
		{ name: 'saved at 3 s: from the start', recent: () => [row('/m/0.flac', 3)], seek: null },
		{ name: 'within 5 s of the end: from the start', recent: () => [row('/m/0.flac', 176)], seek: null },
		{
			name: 'an episode without a recent row: its own position',
			path: '/data/podcasts/show/e1.mp3',
			recent: () => [row('/m/9.flac', 125)],
			podcast: () => 42,
			seek: 42
		},
		{
			name: 'a failed lookup: from the start',
			recent: () => {
				throw 'Failed to get recent files : locked';
			},
			seek: null
		},
		{ name: 'an episode position missing: from the start', path: '/data/podcasts/e.mp3', recent: () => [], seek: null }
	];
	for (const c of cases) {
		it(c.name, async () => {
			vi.spyOn(console, 'warn').mockImplementation(() => {});
			const path = c.path ?? '/m/0.flac';
			const t = await counting(180, { tracks: [entry(0, path), entry(1)], currentIndex: 0 }, {
				get_recent_files: c.recent,
				...(c.podcast ? { podcast_resume_position: c.podcast } : {})
			});
			expect(t.player.get().status).toBe('idle');
			await during(t.playerService.handleTogglePlay());
			expect(t.sent('seek_to')).toEqual(c.seek === null ? [] : [{ position: c.seek }]);
			// The saved position was read before the start reset it.
			const names = t.page.names();
			expect(names.indexOf('get_recent_files')).toBeLessThan(names.indexOf('insert_recent_file'));
		});
	}

	it('only the first play since start-up, and not with resume_playback "false"', async () => {
		const t = await counting(180, undefined, { get_recent_files: () => [row('/m/0.flac', 125)] });
		await during(t.playerService.handleTogglePlay());
		await t.playerService.stopPlay();
		await during(t.playerService.handleTogglePlay());
		expect(t.count('get_recent_files')).toBe(1);
		expect(t.sent('seek_to')).toEqual([{ position: 125 }]);

		const off = await counting(180, undefined, { get_recent_files: () => [row('/m/0.flac', 125)] });
		await off.settingsStore.set('resume_playback', 'false');
		await during(off.playerService.handleTogglePlay());
		expect(off.count('get_recent_files')).toBe(0);
		expect(off.count('seek_to')).toBe(0);
	});

	it('the episode queue resumes every time', async () => {
		const e1 = entry(7, '/p/podcasts/e1.mp3');
		const t = await counting(1800, undefined, { get_recent_files: () => [row(e1.path, 300, 1800)] });
		t.podcastQueue.start([e1, entry(8, '/p/podcasts/e2.mp3')]);
		await during(t.playerService.playFile(e1, true));
		await during(t.playerService.playFile(e1, true));
		expect(t.sent('seek_to')).toEqual([{ position: 300 }, { position: 300 }]);
	});

	it('a 20 s preparation still seeks; a newer start ends the wait', async () => {
		const t = await load({ tracks: list(3), currentIndex: 0 }, {
			get_recent_files: () => [{ path: '/m/0.flac', last_position: 125, duration: 180 }],
			insert_recent_file: () => null
		});
		t.profilSelector.setProfile(PROFILE as never);
		const toggled = t.playerService.handleTogglePlay();
		await flush(20_000);
		expect(t.player.get().isPreparing).toBe(true);
		t.page.emit('playback-preparing', false);
		await flush(200);
		await toggled;
		expect(t.sent('seek_to')).toEqual([{ position: 125 }]);

		const u = await load({ tracks: list(3), currentIndex: 0 }, {
			get_recent_files: () => [{ path: '/m/0.flac', last_position: 125, duration: 180 }],
			insert_recent_file: () => null
		});
		u.profilSelector.setProfile(PROFILE as never);
		const waiting = u.playerService.handleTogglePlay();
		await flush(2000);
		await u.playerService.playFile(entry(2));
		u.page.emit('playback-preparing', false);
		await flush(200);
		await waiting;
		expect(u.count('seek_to')).toBe(0);
		expect(u.player.get().pathFile).toBe('/m/2.flac');
	});
});

describe('output changes', () => {
	const change = (t: Loaded, deviceName = 'B') => async () => void t.page.calls.push({ name: 'set_device', args: { deviceName } });

	it('while playing: the track restarts at its position, the same listen goes on', async () => {
		const t = await counting(600);
		await t.playerService.playFile(t.queueState.get().tracks[0]);
		await flush(70_500);
		expect(t.count('mark_track_played')).toBe(1);
		const shown = t.player.get().shownPosition;
		t.page.calls.length = 0;
		t.moveTo(Math.floor(shown));
		await during(t.playerService.applyOutputChange(change(t)));
		expect(t.page.names().slice(0, 4)).toEqual(['set_device', 'stop_play', 'open_file', 'play_file']);
		expect(t.sent('seek_to')).toHaveLength(1);
		expect(t.sent('seek_to')[0].position).toBeCloseTo(shown, 0);
		expect(t.count('insert_recent_file')).toBe(0);
		expect(t.count('mark_track_played')).toBe(0);
		expect(t.player.get().status).toBe('playing');
	});

	it('while paused: nothing restarts until the next resume, which replays at the paused position', async () => {
		const t = await counting(600);
		await t.playerService.playFile(t.queueState.get().tracks[0]);
		await flush(30_500);
		await t.playerService.pauseFile();
		const paused = t.player.get().shownPosition;
		t.page.calls.length = 0;
		await during(t.playerService.applyOutputChange(change(t)));
		expect(t.page.names()).toEqual(['set_device']);
		await during(t.playerService.resumePlay());
		expect(t.count('pause_play')).toBe(0);
		expect(t.count('play_file')).toBe(1);
		expect(t.sent('seek_to')[0].position).toBeCloseTo(paused, 0);
	});

	it('local only, with a network player chosen: no restart; without local only it restarts', async () => {
		const t = await counting(600);
		t.neighbours.setNetworkPlayers({ ...t.neighbours.INERT_NETWORK, isSelected: () => true });
		await t.playerService.playFile(t.queueState.get().tracks[0]);
		await flush(10_500);
		t.page.calls.length = 0;
		await during(t.playerService.applyOutputChange(change(t), { localOnly: true }));
		expect(t.page.names().filter((n) => n !== 'get_progress')).toEqual(['set_device']);
		await during(t.playerService.applyOutputChange(change(t)));
		expect(t.count('play_file')).toBe(1);
	});

	it('a failed change is the caller\'s and restarts nothing', async () => {
		const t = await counting(600);
		await t.playerService.playFile(t.queueState.get().tracks[0]);
		await flush(10_500);
		t.page.calls.length = 0;
		await expect(t.playerService.applyOutputChange(() => Promise.reject('Device introuvable'))).rejects.toBe('Device introuvable');
		expect(t.count('play_file')).toBe(0);
	});

	const dop: { path: string; replays: boolean }[] = [
		{ path: '/m/a.flac', replays: false },
		{ path: '/m/a.dsf', replays: true },
		{ path: '/m/A.DFF', replays: true }
	];
	for (const c of dop) {
		it(`dsd_dop while ${c.path} plays: ${c.replays ? 'restarts it' : 'only the preference'}`, async () => {
			const t = await counting(600, { tracks: [entry(0, c.path)], currentIndex: 0 }, { set_dop_preference: () => null });
			await t.playerService.playFile(t.queueState.get().tracks[0]);
			await flush(10_500);
			t.page.calls.length = 0;
			await during(t.settingsStore.set('dsd_dop', 'true'));
			expect(t.sent('set_dop_preference')).toEqual([{ enabled: true }]);
			expect(t.count('play_file')).toBe(c.replays ? 1 : 0);
		});
	}

	it('wasapi_exclusive restarts a local track, not with a network player chosen', async () => {
		const t = await counting(600, undefined, { set_wasapi_exclusive_preference: () => null });
		await t.playerService.playFile(t.queueState.get().tracks[0]);
		await flush(10_500);
		t.page.calls.length = 0;
		await during(t.settingsStore.set('wasapi_exclusive', 'true'));
		expect(t.count('play_file')).toBe(1);
		t.neighbours.setNetworkPlayers({ ...t.neighbours.INERT_NETWORK, isSelected: () => true });
		await during(t.settingsStore.set('wasapi_exclusive', 'false'));
		expect(t.sent('set_wasapi_exclusive_preference')).toEqual([{ enabled: true }, { enabled: false }]);
		expect(t.count('play_file')).toBe(1);
	});
});

describe('a lost output', () => {
	it('with a fallback: a warning, playback goes on; without: stopped, an error', async () => {
		const t = await counting(600);
		await t.playerService.playFile(t.queueState.get().tracks[0]);
		await flush(10_500);
		t.page.calls.length = 0;
		t.page.emit('audio-output-lost', { device: 'DAC USB', fallback: 'Sortie système' });
		await flush(50);
		expect(get(t.toasts)).toEqual([
			{
				id: 0,
				type: 'warning',
				title: 'Sortie audio perdue',
				message: 'DAC USB ne répond plus\u00a0: lecture poursuivie sur Sortie système.',
				duration: 8000
			}
		]);
		expect(t.count('stop_play')).toBe(0);
		expect(t.player.get().status).toBe('playing');
		t.page.emit('audio-output-lost', { device: 'Sortie système', fallback: null });
		await flush(50);
		expect(get(t.toasts)[1]).toEqual({
			id: 1,
			type: 'error',
			title: 'Sortie audio perdue',
			message: 'Sortie système ne répond plus\u00a0: lecture arrêtée.',
			duration: 8000
		});
		expect(t.count('stop_play')).toBe(1);
		expect(t.player.get().status).toBe('idle');
	});
});

describe('a failed start', () => {
	it('playback-error: stopped, an error toast, no more polls, the clock at 0', async () => {
		const t = await load({ tracks: list(2), currentIndex: 0 });
		await t.playerService.playFile(t.queueState.get().tracks[0]);
		t.page.emit('playback-preparing', false);
		t.page.emit('playback-error', 'snd_pcm_open failed (Connection refused)');
		await flush(50);
		expect(t.player.get()).toMatchObject({ status: 'idle', isPreparing: false, shownPosition: 0, pathFile: '/m/0.flac' });
		expect(get(t.toasts)).toEqual([
			{ id: 0, type: 'error', title: 'Lecture impossible', message: 'snd_pcm_open failed (Connection refused)', duration: 8000 }
		]);
		const polls = t.count('get_progress');
		await flush(5000);
		expect(t.count('get_progress')).toBe(polls);
		expect(t.player.get().shownPosition).toBe(0);
		// Play starts it again.
		await t.playerService.handleTogglePlay();
		expect(t.count('play_file')).toBe(2);
		expect(t.player.get().status).toBe('playing');
	});

	describe('the clock follows the backend', () => {
		const cases: { name: string; progress: (s: number) => number; highest: number; lowest: number }[] = [
			{ name: 'a backend that never moves: 0:00', progress: () => 0, highest: 0, lowest: 0 },
			{ name: 'one that stops at 3 s: at most 1.5 s past it', progress: (s) => Math.min(s, 3), highest: 4.5, lowest: 3 },
			{ name: 'one that plays: it runs along', progress: (s) => s, highest: 8, lowest: 7 }
		];
		for (const c of cases) {
			it(c.name, async () => {
				const t = await load({ tracks: list(2), currentIndex: 0 });
				let t0 = 0;
				t.backend.progress = () => [t0 ? c.progress((Date.now() - t0) / 1000) : 0, 180];
				await t.playerService.playFile(t.queueState.get().tracks[0]);
				t.page.emit('playback-preparing', false);
				t0 = Date.now();
				let highest = 0;
				const stop = t.player.subscribe((p) => (highest = Math.max(highest, p.shownPosition)));
				await flush(8000);
				stop();
				expect(highest).toBeLessThanOrEqual(c.highest);
				expect(t.player.get().shownPosition).toBeGreaterThanOrEqual(c.lowest);
				expect(t.player.get().status).toBe('playing');
			});
		}
	});
});

describe('the restored entry before Play', () => {
	const row = (last_position: number) => ({ path: '/m/0.flac', last_position, duration: 180 });
	const cases: { name: string; recent: Answer; shown: number }[] = [
		{ name: 'saved at 125 s: shows 125 s of 180 s', recent: () => [row(125)], shown: 125 },
		{ name: 'saved at 3 s: shows the start', recent: () => [row(3)], shown: 0 },
		{ name: 'no recent row: shows the start', recent: () => [], shown: 0 }
	];
	for (const c of cases) {
		it(c.name, async () => {
			const t = await load({ tracks: list(2), currentIndex: 0 }, { get_recent_files: c.recent }, { profile: true });
			await flush(50);
			expect(t.player.get()).toMatchObject({ status: 'idle', pathFile: '/m/0.flac', duration: 180, shownPosition: c.shown });
			expect(t.count('play_file')).toBe(0);
		});
	}
});
