import { get } from 'svelte/store';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { deferred, installFakePage, settle, type Answer } from '$lib/testing/fake-page';
import { entries } from '$lib/testing/queue-entries';
import { directoryStation, savedStation } from '$lib/testing/radio-stations';
import type { SavedStation, Station } from '$lib/radios/types';

const PROFILS = [{ id: 1, name: 'Default', avatar: null, color: '#22c55e', role: 'Admin' }];

const saved = (id: number) => savedStation(id);
const station = directoryStation;

/** Timers run by hand: `fire` runs what is due now. */
function handTimers() {
	const due = new Map<number, () => void>();
	let n = 0;
	return {
		setTimeout: (fn: () => void) => (due.set(++n, fn), n),
		clearTimeout: (id: unknown) => void due.delete(id as number),
		pending: () => due.size,
		async fire() {
			const now = [...due.values()];
			due.clear();
			for (const fn of now) fn();
			await settle();
		}
	};
}

async function start(commands: Record<string, Answer> = {}, stations: SavedStation[] = []) {
	const page = installFakePage({
		commands: { get_all_profiles: () => PROFILS, get_radios: () => stations, get_radio_recent: () => [], radio_play: () => null, radio_stop: () => null, pause_play: () => null, ...commands }
	});
	vi.resetModules();
	const { profilSelector } = await import('./profiles');
	await profilSelector.init();
	const { radioStore } = await import('./radios');
	await radioStore.load();
	const { createRadioPlayer, RADIO_IDLE } = await import('./radio-player');
	const timers = handTimers();
	const radio = createRadioPlayer({ timers });
	const { toasts } = await import('./toasts');
	const { player } = await import('./player');
	const { podcastQueue } = await import('./podcast-queue');
	return {
		page,
		radio,
		timers,
		RADIO_IDLE,
		player,
		podcastQueue,
		toasts: () => get(toasts),
		played: () => page.calls.filter((c) => c.name === 'radio_play').map((c) => (c.args.station as Station).name)
	};
}

afterEach(() => vi.restoreAllMocks());

describe('radioPlayer', () => {
	it('ends "playing" only for the last of two quick plays; a stop during a pending play stays stopped', async () => {
		const answers = [deferred(), deferred()];
		let calls = 0;
		const s = await start({ radio_play: () => answers[calls++].promise });
		const first = s.radio.play(station(1));
		const second = s.radio.play(station(2));
		answers[0].resolve(null);
		await first;
		expect(s.radio.get()).toMatchObject({ status: 'connecting', station: { name: 'Station 2' } });
		answers[1].resolve(null);
		await second;
		expect(s.radio.get()).toMatchObject({ status: 'playing', station: { name: 'Station 2' } });
		expect(s.timers.pending()).toBe(1);

		const held = deferred();
		const t = await start({ radio_play: () => held.promise });
		const pending = t.radio.play(station(1));
		t.radio.stop();
		held.resolve(null);
		await pending;
		expect(t.radio.get()).toEqual(t.RADIO_IDLE);
		expect(t.timers.pending()).toBe(0);
		expect(t.page.names()).toContain('radio_stop');
	});

	it('takes the saved logo and id, resets the player to idle and detaches the podcast queue', async () => {
		const s = await start({}, [saved(1)]);
		s.podcastQueue.start(entries(2));
		s.player.update({ status: 'playing', pathFile: '/m/0.flac', isPreparing: true, shownPosition: 40, backendPosition: 40 });
		await s.radio.play(station(1, { uuid: null }));
		expect(s.radio.get()).toMatchObject({ logoPath: '/logos/1.png', radioId: 1, bitrate: 128, status: 'playing' });
		expect(s.page.calls.find((c) => c.name === 'radio_play')?.args).toMatchObject({ profilId: 1, radioId: 1 });
		expect(s.player.get()).toMatchObject({ status: 'idle', isPreparing: false, shownPosition: 0, backendPosition: 0 });
		expect(s.podcastQueue.isActive()).toBe(false);
		expect(s.radio.isPlaying()).toBe(true);
	});

	it('replays on toggle in "error", does nothing in "connecting", pauses otherwise', async () => {
		let fail = true;
		const held = deferred();
		let hold = false;
		const s = await start({ radio_play: () => (hold ? held.promise : fail ? Promise.reject('flux muet') : null) });
		await s.radio.play(station(1));
		expect(s.radio.get().status).toBe('error');
		expect(s.toasts().at(-1)).toMatchObject({ type: 'error', title: 'Lecture de la radio impossible', message: 'flux muet' });
		fail = false;
		await s.radio.toggle();
		expect(s.radio.get().status).toBe('playing');
		expect(s.played()).toEqual(['Station 1', 'Station 1']);
		await s.radio.toggle();
		expect(s.radio.get().status).toBe('paused');
		hold = true;
		const pending = s.radio.play(station(2));
		await s.radio.toggle();
		expect(s.page.names().filter((n) => n === 'pause_play')).toHaveLength(1);
		held.resolve(null);
		await pending;
	});

	it('follows the poll: paused flag, title when given, bitrate unless zero; back to live', async () => {
		const answers = [
			{ title: 'Song A', bitrate: 0, behind_secs: 4.2, paused: true },
			{ title: null, bitrate: 192, behind_secs: 6, paused: false }
		];
		let polls = 0;
		let live: Answer = () => null;
		const s = await start({ radio_status: () => answers[polls++] ?? Promise.reject('gone'), radio_go_live: (a) => live(a) });
		await s.radio.play(station(1));
		await s.timers.fire();
		expect(s.radio.get()).toMatchObject({ status: 'paused', title: 'Song A', bitrate: 128, behindSecs: 4.2 });
		await s.timers.fire();
		expect(s.radio.get()).toMatchObject({ status: 'playing', title: 'Song A', bitrate: 192, behindSecs: 6 });
		// A failed poll changes nothing and the poll goes on.
		await s.timers.fire();
		expect(s.radio.get()).toMatchObject({ status: 'playing', behindSecs: 6 });
		expect(s.timers.pending()).toBe(1);
		live = () => Promise.reject('pas de tampon');
		await s.radio.goLive();
		expect(s.radio.get().behindSecs).toBe(6);
		expect(s.toasts().at(-1)).toMatchObject({ title: 'Lecture de la radio impossible', message: 'pas de tampon' });
		live = () => null;
		await s.radio.goLive();
		expect(s.radio.get()).toMatchObject({ status: 'playing', behindSecs: 0 });
	});

	it('turns to "error" with a toast when the stream ends, and stops polling', async () => {
		const s = await start({ radio_status: () => ({ title: null, bitrate: 0, behind_secs: 0, paused: false }) });
		await s.radio.play(station(1));
		s.radio.onEnded();
		expect(s.radio.get().status).toBe('error');
		expect(s.toasts().at(-1)).toMatchObject({ type: 'error', title: 'La radio ne répond plus' });
		expect(s.timers.pending()).toBe(0);
	});

	it('wraps next and previous over the saved stations; from an unsaved one next plays the first', async () => {
		const s = await start({}, [saved(1), saved(2), saved(3)]);
		await s.radio.play(station(2));
		await s.radio.next();
		await s.radio.next();
		await s.radio.prev();
		expect(s.played()).toEqual(['Station 2', 'Station 3', 'Station 1', 'Station 3']);
		expect(s.radio.get()).toMatchObject({ radioId: 3, logoPath: '/logos/3.png' });
		await s.radio.play(station(9));
		await s.radio.next();
		expect(s.played().at(-1)).toBe('Station 1');

		const none = await start();
		await none.radio.play(station(9));
		await none.radio.next();
		expect(none.played()).toEqual(['Station 9']);
	});
});

describe('radio frame', () => {
	it('hands the player port to the radio player', async () => {
		const s = await start();
		const { installRadioFrame } = await import('$lib/radios/frame');
		const { radioPlayer } = await import('./radio-player');
		const { radioPort } = await import('$lib/player/neighbours');
		const remove = installRadioFrame();
		expect(radioPort().isActive()).toBe(false);
		await radioPlayer.play(station(1));
		expect([radioPort().isActive(), radioPort().isPlaying()]).toEqual([true, true]);
		radioPort().ended();
		expect(radioPlayer.get().status).toBe('error');
		radioPort().detach();
		expect(radioPort().isActive()).toBe(false);
		expect(s.page.names()).not.toContain('radio_stop');
		remove();
	});
});
