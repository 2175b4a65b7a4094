// Playback in Debian's chromium with a fake shell: the first play after start-up resumes the
// saved entry at its saved position, and a lost audio output shows its toasts for 8 s.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { firstStartFixtures, pauseClock, useHarness, waitInPage } from './harness.mjs';

const harness = useHarness();

const PATH = '/musique/Album/01 Rouge.flac';
const FILE = { path: PATH, audio_format: 'FLAC', duration: 200, bits_per_sample: 16, sample_rate: 44_100, channels: 2, tags: { title: 'Rouge' } };
const ENTRY = { queueId: 'q1', profilId: 1, position: 0, path: PATH, title: 'Rouge', artist: 'Artiste', duration: 200, cover: null };

/** A started page in French whose saved queue holds ENTRY, saved at 125 s in the recent files. */
async function savedPage() {
	const opened = await harness.open({
		fixtures: firstStartFixtures({
			get_all_settings: { value: { language: 'fr' } },
			get_queue: { value: { profilId: 1, currentIndex: 0, isShuffled: false, repeatMode: 'off', tracks: [ENTRY] } },
			open_file: { value: FILE },
			play_file: { value: null },
			playback_speed: { value: 1 },
			set_next_track: { value: null },
			seek_to: { value: null },
			insert_recent_file: { value: null },
			get_recent_files: { value: [{ path: PATH, last_position: 125, duration: 200 }] },
			// First the start-up's question, answered before anything played.
			get_progress: { sequence: [{ value: [0, 0] }, { value: [0, 200] }, { value: [1, 200] }, { value: [125.5, 200] }] },
			save_playback_position: { value: null }
		})
	});
	await opened.page.goto(harness.url + '/');
	await waitInPage(opened.page, () => window.__kvAutomation?.player.player.get().status === 'idle');
	return opened;
}

const names = async (opened) => (await opened.callLog()).map((e) => e.name);
const toastCount = (page) =>
	page.evaluate(() => {
		let n = -1;
		window.__kvAutomation.toasts.subscribe((list) => (n = list.length))();
		return n;
	});

describe('playback', () => {
	it('the first play resumes the saved entry at its saved position', async () => {
		const opened = await savedPage();
		const { page } = opened;
		await page.click('[data-player-bar] [data-play]');
		await waitInPage(page, () => window.__kvFake.log.some((e) => e.name === 'seek_to'));
		const log = await opened.callLog();
		assert.deepEqual(log.filter((e) => e.name === 'seek_to').map((e) => e.args), [{ position: 125 }]);
		const order = await names(opened);
		assert.ok(order.indexOf('get_recent_files') < order.indexOf('insert_recent_file'), order.join(', '));
		// now playing has no backend yet: playback goes on regardless.
		assert.equal(log.find((e) => e.name === 'scrobble_now_playing')?.outcome, 'error');
		await waitInPage(page, () => window.__kvAutomation.player.player.get().backendPosition === 125.5);
		assert.equal(await page.evaluate(() => window.__kvAutomation.player.player.get().status), 'playing');
	});

	it('a lost output: a warning while playback goes on elsewhere, an error when it stops, each for 8 s', async () => {
		const opened = await savedPage();
		const { page } = opened;
		await page.click('[data-player-bar] [data-play]');
		await waitInPage(page, () => window.__kvFake.log.some((e) => e.name === 'seek_to'));
		await pauseClock(page);
		const stops = (await names(opened)).filter((n) => n === 'stop_play').length;

		await page.evaluate(() => window.__kvFake.emit('audio-output-lost', { device: 'DAC USB', fallback: 'Sortie système' }));
		await page.waitForSelector('[data-toast="warning"]');
		assert.equal(await page.textContent('[data-toast] .font-semibold'), 'Sortie audio perdue');
		assert.equal(await page.textContent('[data-toast] .opacity-90'), 'DAC USB ne répond plus\u00a0: lecture poursuivie sur Sortie système.');
		assert.equal(await page.evaluate(() => window.__kvAutomation.player.player.get().status), 'playing');
		await page.clock.runFor(7999);
		assert.equal(await toastCount(page), 1);
		await page.clock.runFor(1);
		assert.equal(await toastCount(page), 0);

		await page.evaluate(() => window.__kvFake.emit('audio-output-lost', { device: 'Sortie système', fallback: null }));
		// The toast follows the answer of stop_play, which the paused clock lets through here.
		await page.clock.runFor(1);
		await page.waitForSelector('[data-toast="error"]');
		assert.equal(await page.textContent('[data-toast="error"] .opacity-90'), 'Sortie système ne répond plus\u00a0: lecture arrêtée.');
		await waitInPage(page, () => window.__kvAutomation.player.player.get().status === 'idle');
		assert.equal((await names(opened)).filter((n) => n === 'stop_play').length, stops + 1);
		await page.clock.runFor(7990);
		assert.equal(await toastCount(page), 1);
		await page.clock.runFor(10);
		assert.equal(await toastCount(page), 0);
	});
});
