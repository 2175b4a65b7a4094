import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakePage, type Answer, type FakePage } from '$lib/testing/fake-page';
import { entries, entry } from '$lib/testing/queue-entries';
import type { QueueState } from '$lib/stores/queue';

beforeEach(() => {
	Object.assign(globalThis, { requestAnimationFrame: () => 0, cancelAnimationFrame: () => {} });
	vi.useFakeTimers();
});
afterEach(() => {
	vi.useRealTimers();
	vi.restoreAllMocks();
	delete (globalThis as { Notification?: unknown }).Notification;
});

const flush = (ms = 1) => vi.advanceTimersByTimeAsync(ms);

const PLAYER_COMMANDS = [
	'stop_play',
	'play_file',
	'pause_play',
	'seek_to',
	'set_next_track',
	'replace_queue_tracks',
	'update_queue_state_index',
	'remove_queue_track',
	'clear_queue',
	'update_queue_state_shuffled',
	'update_queue_state_repeat_mode',
	'enable_media_controls',
	'disable_media_controls',
	'update_media_metadata',
	'update_media_playback',
	'set_sleep_blocked',
	'set_setting'
];

async function load(saved: Partial<QueueState> = {}, extra: Record<string, Answer> = {}, settings: Record<string, string> = {}) {
	const commands: Record<string, Answer> = {
		get_queue: () => ({ profilId: 1, currentIndex: -1, tracks: [], isShuffled: false, repeatMode: 'off', ...saved }),
		open_file: (a) => ({ path: a.path, duration: 180, tags: {} }),
		get_progress: () => [0, 0],
		playback_speed: () => 1,
		get_all_settings: () => settings
	};
	for (const name of PLAYER_COMMANDS) commands[name] = () => null;
	const page: FakePage = installFakePage({ commands: { ...commands, ...extra } });
	vi.resetModules();
	const { playerService } = await import('./service');
	const { queueState } = await import('$lib/stores/queue');
	const { player } = await import('$lib/stores/player');
	const { podcastQueue } = await import('$lib/stores/podcast-queue');
	const { settingsStore } = await import('$lib/stores/settings');
	const neighbours = await import('./neighbours');
	const media = await import('./media-controls');
	const { startLaunchWords } = await import('./launch-words');
	const { installSleepGuard } = await import('./sleep-guard');
	const { sendTrackNotification } = await import('./track-notification');
	vi.spyOn(console, 'warn').mockImplementation(() => {});
	vi.spyOn(console, 'error').mockImplementation(() => {});
	await settingsStore.init();
	await queueState.init();
	await playerService.init();
	await flush();
	page.calls.length = 0;
	vi.mocked(console.warn).mockClear();
	vi.mocked(console.error).mockClear();
	const sent = (name: string) => page.calls.filter((c) => c.name === name).map((c) => c.args);
	return { page, playerService, queueState, player, podcastQueue, settingsStore, neighbours, ...media, startLaunchWords, installSleepGuard, sendTrackNotification, sent };
}
type Loaded = Awaited<ReturnType<typeof load>>;

async function startPlaying(t: Loaded) {
	const q = t.queueState.get();
	await t.playerService.playFile(q.tracks[q.currentIndex]);
	t.page.emit('playback-preparing', false);
	await flush(500);
}

type State = 'playing' | 'paused' | 'stopped';
const ACTIONS = ['pause_play', 'play_file', 'stop_play'];

describe('runMediaCommand', () => {
	// Commands sent (first of each, in order) and the loaded entry afterwards; the queue is 3 entries, the middle one current.
	const table: Record<State, Record<string, [string[], string]>> = {
		playing: {
			play: [[], 'q1'],
			pause: [['pause_play'], 'q1'],
			toggle: [['pause_play'], 'q1'],
			next: [['stop_play', 'play_file'], 'q2'],
			previous: [['stop_play', 'play_file'], 'q0'],
			stop: [['stop_play'], 'q1'],
			raise: [[], 'q1']
		},
		paused: {
			play: [['pause_play'], 'q1'],
			pause: [[], 'q1'],
			toggle: [['pause_play'], 'q1'],
			next: [['stop_play', 'play_file'], 'q2'],
			previous: [['stop_play', 'play_file'], 'q0'],
			stop: [['stop_play'], 'q1'],
			'': [[], 'q1']
		},
		stopped: {
			play: [['stop_play', 'play_file'], 'q1'],
			pause: [[], 'q1'],
			toggle: [['stop_play', 'play_file'], 'q1'],
			next: [['stop_play', 'play_file'], 'q2'],
			previous: [['stop_play', 'play_file'], 'q0'],
			stop: [['stop_play'], 'q1'],
			PLAY: [[], 'q1']
		}
	};
	for (const [state, words] of Object.entries(table) as [State, Record<string, [string[], string]>][]) {
		for (const [word, [commands, loaded]] of Object.entries(words)) {
			it(`"${word}" while ${state} sends ${commands.join(', ') || 'nothing'}`, async () => {
				const t = await load({ tracks: entries(3), currentIndex: 1 });
				if (state !== 'stopped') await startPlaying(t);
				if (state === 'paused') await t.playerService.pauseFile();
				t.page.calls.length = 0;
				await t.runMediaCommand(word);
				await flush(100);
				const names = t.page.names().filter((n) => ACTIONS.includes(n));
				expect([...new Set(names)]).toEqual(commands);
				expect(t.player.get().trackId).toBe(loaded);
			});
		}
	}
});

describe('mediaControlsService', () => {
	it('publishes an untitled entry as "Kalvestra" and never the empty cover', async () => {
		const t = await load();
		const cases = [
			[{ ...entry(0), title: '', cover: '/images/no-cd.png', artist: null, duration: null }, { title: 'Kalvestra' }],
			[
				{ ...entry(1), title: 'Rouge', artist: 'A', cover: '/c/full/r.jpg', duration: 200 },
				{ title: 'Rouge', artist: 'A', cover_path: '/c/full/r.jpg', duration_secs: 200 }
			]
		] as const;
		for (const [e, want] of cases) expect(t.mediaMetadata(e)).toEqual(want);
	});

	it('publishes the album of the loaded file when it is the entry\'s', async () => {
		const t = await load();
		const e = { ...entry(0), artist: null, cover: null, duration: null };
		const file = (path: string, album: unknown) => ({ path, duration: 1, tags: { album } }) as never;
		const cases = [
			[file(e.path, 'Album é'), { title: e.title, album: 'Album é' }],
			[file('/other.flac', 'Album é'), { title: e.title }],
			[file(e.path, ''), { title: e.title }],
			[file(e.path, 3), { title: e.title }],
			[null, { title: e.title }]
		] as const;
		for (const [record, want] of cases) expect(t.mediaMetadata(e, record)).toEqual(want);
	});

	it('sends the position when playing or paused and finite and not negative, and "stopped" for any other status', () => {
		return load().then((t) => {
			const cases = [
				['playing', 12.5, { state: 'playing', position_secs: 12.5 }],
				['playing', 0, { state: 'playing', position_secs: 0 }],
				['paused', 0, { state: 'paused', position_secs: 0 }],
				['paused', -1, { state: 'paused' }],
				['paused', Number.NaN, { state: 'paused' }],
				['idle', 3, { state: 'stopped' }],
				['ended', -1, { state: 'stopped' }],
				['ready', Infinity, { state: 'stopped' }]
			] as const;
			for (const [status, position, want] of cases) expect(t.mediaPlayback(status, position)).toEqual(want);
		});
	});

	it('pushes a loaded track at once, then new tracks and changed statuses, with the position', async () => {
		const t = await load({ tracks: entries(3), currentIndex: 1 });
		await t.mediaControlsService.enable();
		expect(t.page.names()).toEqual(['enable_media_controls', 'update_media_metadata', 'update_media_playback']);
		expect(t.sent('update_media_metadata')).toEqual([{ payload: { title: 'T1', duration_secs: 180 } }]);
		expect(t.sent('update_media_playback')).toEqual([{ payload: { state: 'stopped' } }]);
		t.page.calls.length = 0;
		await startPlaying(t);
		t.player.update({ shownPosition: 42 });
		await t.playerService.pauseFile();
		await t.playerService.stopPlay();
		expect(t.sent('update_media_metadata')).toEqual([]);
		expect(t.sent('update_media_playback').map((a) => a.payload)).toEqual([
			{ state: 'playing', position_secs: 0 },
			{ state: 'paused', position_secs: 42 },
			{ state: 'stopped' }
		]);
		t.page.calls.length = 0;
		await t.playerService.nextTrack();
		await flush(100);
		expect(t.sent('update_media_metadata')).toEqual([{ payload: { title: 'T2', duration_secs: 180 } }]);
		// A new track while the status goes on restarts the published position.
		t.player.update({ status: 'playing', shownPosition: 170 });
		t.page.calls.length = 0;
		t.player.update({ trackId: 'q0', shownPosition: 0 });
		t.player.update({ shownPosition: 1 });
		expect(t.sent('update_media_metadata')).toEqual([{ payload: { title: 'T0', duration_secs: 180 } }]);
		expect(t.sent('update_media_playback').map((a) => a.payload)).toEqual([{ state: 'playing', position_secs: 0 }]);
	});

	it('pushes the album the started file is tagged with', async () => {
		const t = await load(
			{},
			{ open_file: (a) => ({ path: a.path, duration: 180, tags: { album: 'Sines' } }) }
		);
		await t.mediaControlsService.enable();
		await t.queueState.loadTracks(entries(2));
		await startPlaying(t);
		expect(t.sent('update_media_metadata').at(-1)).toEqual({ payload: { title: 'T0', album: 'Sines', duration_secs: 180 } });
	});

	it('pushes nothing at enable without a loaded track, and the first status that follows', async () => {
		const t = await load();
		await t.mediaControlsService.enable();
		expect(t.page.names()).toEqual(['enable_media_controls']);
		t.player.update({ status: 'idle' });
		expect(t.sent('update_media_playback')).toEqual([{ payload: { state: 'stopped' } }]);
	});

	it('enables and disables once each, and runs the desktop words while on', async () => {
		const t = await load({ tracks: entries(3), currentIndex: 1 });
		await Promise.all([t.mediaControlsService.enable(), t.mediaControlsService.enable()]);
		await t.mediaControlsService.enable();
		expect(t.sent('enable_media_controls')).toHaveLength(1);
		expect(t.mediaControlsService.isEnabled()).toBe(true);
		t.page.emit('smtc-command', 'next');
		await flush(100);
		expect(t.player.get().trackId).toBe('q2');
		await t.mediaControlsService.disable();
		await t.mediaControlsService.disable();
		expect(t.sent('disable_media_controls')).toHaveLength(1);
		t.page.calls.length = 0;
		t.page.emit('smtc-command', 'previous');
		t.player.update({ status: 'paused', trackId: 'q0' });
		await flush(100);
		const media = () => t.page.names().filter((n) => n.includes('media') || ACTIONS.includes(n));
		expect(media()).toEqual([]);
		// Enabled again, the last pushed id and status are forgotten: the loaded track is pushed again.
		await t.mediaControlsService.enable();
		expect(media()).toEqual(['enable_media_controls', 'update_media_metadata', 'update_media_playback']);
		expect(t.sent('update_media_metadata')).toEqual([{ payload: { title: 'T0', duration_secs: 180 } }]);
	});

	it('stays off when enabling fails, and the next sync tries again', async () => {
		let fail = true;
		const t = await load({}, { enable_media_controls: () => (fail ? Promise.reject('no bus') : null) });
		await t.mediaControlsService.sync();
		expect(t.mediaControlsService.isEnabled()).toBe(false);
		expect(console.warn).toHaveBeenCalled();
		fail = false;
		await t.mediaControlsService.sync();
		expect(t.mediaControlsService.isEnabled()).toBe(true);
	});

	it('follows the setting through the settings store', async () => {
		const t = await load();
		await t.settingsStore.set('system_media_controls', 'true');
		expect(t.mediaControlsService.isEnabled()).toBe(true);
		await t.settingsStore.set('system_media_controls', 'false');
		expect(t.mediaControlsService.isEnabled()).toBe(false);
		expect(t.page.names().filter((n) => n.includes('media_controls'))).toEqual(['enable_media_controls', 'disable_media_controls']);
	});
});

describe('launch words', () => {
	const cases: { name: string; words: string[]; playOnStart: string; saved: Partial<QueueState>; sent: string[]; loaded: string | null }[] = [
		{ name: 'run in order before play-on-start', words: ['next', 'next'], playOnStart: 'true', saved: { tracks: entries(4), currentIndex: 0 }, sent: ['stop_play', 'play_file'], loaded: 'q2' },
		{ name: 'a word takes the place of play-on-start', words: ['stop'], playOnStart: 'true', saved: { tracks: entries(2), currentIndex: 0 }, sent: ['stop_play'], loaded: 'q0' },
		{ name: 'play-on-start plays the current entry', words: [], playOnStart: 'true', saved: { tracks: entries(2), currentIndex: 1 }, sent: ['stop_play', 'play_file'], loaded: 'q1' },
		{ name: 'nothing plays with an empty queue', words: [], playOnStart: 'true', saved: {}, sent: [], loaded: null },
		{ name: 'nothing plays with play-on-start off', words: [], playOnStart: 'false', saved: { tracks: entries(2), currentIndex: 0 }, sent: [], loaded: 'q0' }
	];
	for (const c of cases) {
		it(c.name, async () => {
			const t = await load(c.saved, { take_launch_commands: () => c.words }, { play_on_start: c.playOnStart });
			const stop = await t.startLaunchWords();
			await flush(200);
			const names = t.page.names().filter((n) => ACTIONS.includes(n));
			expect([...new Set(names)]).toEqual(c.sent);
			expect(t.player.get().trackId).toBe(c.loaded);
			expect(t.player.get().status).toBe(c.sent.includes('play_file') ? 'playing' : 'idle');
			stop();
		});
	}

	it('counts a failed take as no words, and runs the words of later starts until stopped', async () => {
		const t = await load({ tracks: entries(3), currentIndex: 0 }, { take_launch_commands: () => Promise.reject('boom') }, { play_on_start: 'true' });
		const stop = await t.startLaunchWords();
		await flush(200);
		expect(t.player.get()).toMatchObject({ trackId: 'q0', status: 'playing' });
		t.page.emit('cli-command', 'next');
		await flush(200);
		expect(t.player.get().trackId).toBe('q1');
		stop();
		t.page.emit('cli-command', 'next');
		await flush(200);
		expect(t.player.get().trackId).toBe('q1');
	});
});

describe('sleep prevention', () => {
	it('follows the status, a station and the setting; always false with prevent_sleep "false"', async () => {
		const t = await load({ tracks: entries(2), currentIndex: 0 }, { get_all_profiles: () => [{ id: 1, name: 'Default', avatar: null, color: '#22c55e', role: 'Admin' }], radio_play: () => null, radio_stop: () => null });
		const { profilSelector } = await import('$lib/stores/profiles');
		await profilSelector.init();
		const { radioPlayer } = await import('$lib/stores/radio-player');
		const stop = t.installSleepGuard();
		const blocked = () => t.sent('set_sleep_blocked').map((a) => a.bloquer);
		expect(blocked()).toEqual([false]);
		await startPlaying(t);
		expect(blocked()).toEqual([false, true]);
		await t.playerService.pauseFile();
		expect(blocked()).toEqual([false, true, false]);
		// Another setting changes: nothing is sent.
		await t.settingsStore.set('show_sleep_timer', 'false');
		expect(blocked()).toEqual([false, true, false]);
		// A station that plays blocks sleep, paused it releases it.
		await radioPlayer.play({ uuid: null, name: 'Live', stream_url: 'http://127.0.0.1/live', homepage: null, favicon: null, country_code: null, tags: [], codec: null, bitrate: null, reduced_quality: false });
		expect(radioPlayer.get().status).toBe('playing');
		expect(blocked().at(-1)).toBe(true);
		await radioPlayer.toggle();
		expect(blocked().at(-1)).toBe(false);
		await radioPlayer.toggle();
		expect(blocked().at(-1)).toBe(true);
		await t.settingsStore.set('prevent_sleep', 'false');
		expect(blocked().at(-1)).toBe(false);
		t.player.update({ status: 'playing' });
		expect(blocked().at(-1)).toBe(false);
		await t.settingsStore.set('prevent_sleep', 'true');
		expect(blocked().at(-1)).toBe(true);
		stop();
		const sent = blocked().length;
		radioPlayer.stop();
		expect(blocked()).toHaveLength(sent);
	});

	it('ignores a backend without the command', async () => {
		const t = await load({}, { set_sleep_blocked: () => Promise.reject('Command set_sleep_blocked not found') });
		const stop = t.installSleepGuard();
		await flush();
		expect(console.error).not.toHaveBeenCalled();
		expect(console.warn).not.toHaveBeenCalled();
		stop();
	});

	const sleeps: [State, unknown, boolean][] = [
		['playing', true, true],
		['playing', false, false],
		['paused', true, false],
		['stopped', true, false]
	];
	for (const [state, payload, pauses] of sleeps) {
		it(`systeme-veille ${String(payload)} while ${state} ${pauses ? 'pauses' : 'does nothing'}`, async () => {
			const t = await load({ tracks: entries(2), currentIndex: 0 });
			if (state !== 'stopped') await startPlaying(t);
			if (state === 'paused') await t.playerService.pauseFile();
			const stop = t.installSleepGuard();
			t.page.calls.length = 0;
			t.page.emit('systeme-veille', payload);
			await flush();
			expect(t.sent('pause_play')).toHaveLength(pauses ? 1 : 0);
			stop();
		});
	}
});

describe('track notification', () => {
	const FILE = { path: '/m/0.flac', duration: 180, tags: { title: 'Rouge', artist: 'Ar', album: 'Al' } } as never;

	class FakeWeb {
		static permission = 'default';
		static shown: { title: string; options: unknown }[] = [];
		static asked = 0;
		static requestPermission = async () => {
			FakeWeb.asked++;
			FakeWeb.permission = FakeWeb.answer;
			return FakeWeb.permission;
		};
		static answer = 'granted';
		constructor(title: string, options: unknown) {
			FakeWeb.shown.push({ title, options });
		}
	}

	type Case = {
		name: string;
		web: string | null;
		plugin: { granted: boolean | 'error'; request: string; notify?: 'error' };
		webAnswer?: string;
		/** Plugin commands sent, in order. */
		plugin_calls: string[];
		/** Web notifications shown. */
		shown: number;
	};
	const cases: Case[] = [
		{ name: 'webview granted: the plugin notifies', web: 'granted', plugin: { granted: false, request: 'denied' }, plugin_calls: ['notify'], shown: 0 },
		{ name: 'default, plugin granted', web: 'default', plugin: { granted: true, request: 'denied' }, plugin_calls: ['is_permission_granted', 'notify'], shown: 0 },
		{ name: 'default, plugin asked and grants', web: 'default', plugin: { granted: false, request: 'granted' }, plugin_calls: ['is_permission_granted', 'request_permission', 'notify'], shown: 0 },
		{ name: 'default, plugin refuses: the webview asks and shows', web: 'default', plugin: { granted: false, request: 'denied' }, plugin_calls: ['is_permission_granted', 'request_permission'], shown: 1 },
		{ name: 'denied in the webview: the plugin is asked, then nothing', web: 'denied', plugin: { granted: false, request: 'denied' }, plugin_calls: ['request_permission'], shown: 0 },
		{ name: 'a plugin failure falls back to the webview', web: 'default', plugin: { granted: 'error', request: 'granted' }, plugin_calls: ['is_permission_granted'], shown: 1 },
		{ name: 'a failed send falls back to the webview', web: 'default', plugin: { granted: true, request: 'granted', notify: 'error' }, plugin_calls: ['is_permission_granted', 'notify'], shown: 1 },
		{ name: 'no webview notifications: the plugin alone', web: null, plugin: { granted: false, request: 'granted' }, plugin_calls: ['is_permission_granted', 'request_permission', 'notify'], shown: 0 }
	];
	for (const c of cases) {
		it(c.name, async () => {
			FakeWeb.permission = c.web ?? 'default';
			FakeWeb.shown = [];
			FakeWeb.answer = c.webAnswer ?? 'granted';
			if (c.web !== null) Object.assign(globalThis, { Notification: FakeWeb });
			const t = await load({}, {
				'plugin:notification|is_permission_granted': () => (c.plugin.granted === 'error' ? Promise.reject('no plugin') : c.plugin.granted),
				'plugin:notification|request_permission': () => c.plugin.request,
				'plugin:notification|notify': () => (c.plugin.notify === 'error' ? Promise.reject('no daemon') : null)
			}, { show_notifications: 'true' });
			await t.sendTrackNotification(entry(0), FILE);
			const plugin = t.page.names().filter((n) => n.startsWith('plugin:notification|')).map((n) => n.split('|')[1]);
			expect(plugin).toEqual(c.plugin_calls);
			if (plugin.includes('notify')) expect(t.sent('plugin:notification|notify')[0]).toEqual({ options: { title: 'Rouge', body: 'Ar — Al' } });
			expect(FakeWeb.shown).toHaveLength(c.shown);
			if (c.shown) expect(FakeWeb.shown[0]).toEqual({ title: 'Rouge', options: { body: 'Ar — Al', silent: true } });
		});
	}

	it('asks the plugin once per run, sends nothing with show_notifications off, and takes the 2x cover as icon', async () => {
		const t = await load({}, {
			'plugin:notification|is_permission_granted': () => false,
			'plugin:notification|request_permission': () => 'granted',
			'plugin:notification|notify': () => null,
			resolve_cover_thumbnail: (a) => String(a.path)
		}, { show_notifications: 'false' });
		await t.sendTrackNotification(entry(0), FILE);
		expect(t.page.names()).toEqual([]);
		await t.settingsStore.set('show_notifications', 'true');
		t.page.calls.length = 0;
		const withCover = { ...entry(1), title: '', artist: null, cover: '/c/full/1.jpg' };
		await t.sendTrackNotification(withCover, { path: '/m/1.flac', tags: {} } as never);
		await t.sendTrackNotification(withCover, { path: '/m/1.flac', tags: {} } as never);
		expect(t.sent('plugin:notification|request_permission')).toHaveLength(1);
		expect(t.sent('plugin:notification|notify')).toEqual([
			{ options: { title: 'Titre inconnu', body: 'Artiste inconnu', icon: '/c/2x/1.jpg' } },
			{ options: { title: 'Titre inconnu', body: 'Artiste inconnu', icon: '/c/2x/1.jpg' } }
		]);
	});
});
