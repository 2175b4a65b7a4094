// The player bar's radio face in Debian's chromium with a fake shell: the saved stations'
// previous and next, the way back to live, the reduced-quality mark and the title on air as
// text, and stop.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { firstStartFixtures, useHarness, waitInPage } from './harness.mjs';

const harness = useHarness();

const saved = (id, name) => ({
	id,
	uuid: `u-${id}`,
	name,
	stream_url: `http://127.0.0.1:9/${id}.mp3`,
	homepage: null,
	favicon_url: null,
	logo_path: null,
	country_code: 'FR',
	tags: 'jazz,blues',
	codec: 'MP3',
	bitrate: 128,
	reduced_quality: false,
	position: id
});
const ONE = saved(1, 'Radio Une');
const TWO = saved(2, 'Radio Deux');

/** A started page in French with radios on and `radios` saved; the backend's live status is window.__kvLive. */
async function radioPage(radios = [ONE]) {
	const opened = await harness.open({
		fixtures: firstStartFixtures({
			get_all_settings: { value: { language: 'fr', radios: 'true' } },
			get_radios: { value: radios },
			get_radio_recent: { value: [] },
			radio_add: { value: TWO },
			radio_play: { value: null },
			radio_stop: { value: null },
			pause_play: { value: null },
			set_sleep_blocked: { value: null },
			radio_status: { compute: 'return window.__kvLive' },
			// Back to live drops the delay, as the backend does.
			radio_go_live: { compute: 'Object.assign(window.__kvLive, { behind_secs: 0, paused: false }); return null' }
		})
	});
	const { page } = opened;
	await page.goto(harness.url + '/');
	await page.evaluate(() => (window.__kvLive = { title: null, bitrate: 0, behind_secs: 0, paused: false }));
	await waitInPage(page, () => !!document.querySelector('[data-player-bar]'));
	await waitInPage(page, () => window.__kvAutomation.radios.radioStore.get().loaded);
	return opened;
}

/** Plays `station` (a saved record or a directory station) and waits for the face to play. */
async function play(page, station) {
	await page.evaluate((s) => {
		const station = 'favicon_url' in s ? { ...s, favicon: s.favicon_url, tags: s.tags.split(',') } : s;
		return window.__kvAutomation.radios.radioPlayer.play(station);
	}, station);
	await waitInPage(page, () => document.querySelector('[data-radio-face] [data-play]')?.getAttribute('data-play') === 'playing');
}

const live = (page, fields) => page.evaluate((f) => Object.assign(window.__kvLive, f), fields);
const calls = async (opened, name) => (await opened.callLog()).filter((e) => e.name === name);

describe('player bar, radio face', () => {
	it('disables previous and next with one saved station, and steps once two are saved', async () => {
		const opened = await radioPage([ONE]);
		const { page } = opened;
		await play(page, ONE);
		assert.equal(await page.textContent('[data-radio-face] [data-title]'), 'Radio Une');
		assert.equal(await page.textContent('[data-radio-line]'), 'Jazz · Blues');
		assert.equal(await page.isDisabled('[data-radio-face] [data-prev]'), true);
		assert.equal(await page.isDisabled('[data-radio-face] [data-next]'), true);
		assert.equal(await page.getAttribute('[data-radio-star]', 'data-radio-star'), 'saved');
		// The saved star keeps its own colour, not the buttons' grey.
		const colours = await page.evaluate(() => ['[data-radio-star]', '[data-radio-face] [data-stop]'].map((s) => getComputedStyle(document.querySelector(s)).color));
		assert.notEqual(colours[0], colours[1]);

		await page.evaluate((s) => window.__kvAutomation.radios.radioStore.add({ ...s, favicon: null, tags: [] }), TWO);
		await waitInPage(page, () => !document.querySelector('[data-radio-face] [data-next]').disabled);
		await page.click('[data-radio-face] [data-next]');
		await waitInPage(page, () => document.querySelector('[data-radio-face] [data-title]')?.textContent === 'Radio Deux');
		const plays = await calls(opened, 'radio_play');
		assert.deepEqual(
			plays.map((e) => [e.args.station.stream_url, e.args.radioId]),
			[
				[ONE.stream_url, 1],
				[TWO.stream_url, 2]
			]
		);
	});

	it('offers the way back to live from 3 s behind and shows live at 2 s', async () => {
		const opened = await radioPage();
		const { page } = opened;
		await play(page, ONE);
		assert.equal(await page.textContent('[data-live]'), 'En direct');
		await live(page, { behind_secs: 3 });
		await waitInPage(page, () => !!document.querySelector('[data-go-live]'));
		assert.equal((await page.textContent('[data-go-live]')).trim(), 'Revenir au direct\u22123 s');
		assert.equal((await page.textContent('[data-delayed]')).trim(), 'Différé \u22123 s');
		await live(page, { behind_secs: 2 });
		await waitInPage(page, () => !!document.querySelector('[data-live]'));
		assert.equal(await page.$('[data-delayed]'), null);

		await live(page, { behind_secs: 65, paused: true });
		await waitInPage(page, () => document.querySelector('[data-go-live]')?.textContent.includes('\u22121:05'));
		await page.click('[data-go-live]');
		await waitInPage(page, () => !!document.querySelector('[data-live]'));
		assert.equal((await calls(opened, 'radio_go_live')).length, 1);
		await waitInPage(page, () => document.querySelector('[data-radio-face] [data-play]')?.getAttribute('data-play') === 'playing');
	});

	it('marks a reduced-quality stream and shows the title on air as text', async () => {
		const opened = await radioPage([]);
		const { page } = opened;
		const station = { uuid: null, name: '<i>Flux</i>', stream_url: 'http://127.0.0.1:9/aac', homepage: null, favicon: null, country_code: null, tags: [], codec: 'AAC+', bitrate: 48, reduced_quality: true };
		await play(page, station);
		assert.equal(await page.textContent('[data-radio-strip] [data-format]'), 'AAC+');
		assert.equal(await page.textContent('[data-radio-strip] [data-bitrate]'), '48 kbit/s');
		assert.equal(await page.textContent('[data-reduced]'), 'étouffé');
		assert.equal(await page.getAttribute('[data-reduced]', 'title'), 'Qualité réduite\u00a0: ce flux AAC+ passe étouffé');
		assert.equal(await page.textContent('[data-stream-url]'), 'http://127.0.0.1:9/aac');
		assert.equal(await page.textContent('[data-radio-line]'), 'Radios');

		const title = '<img src=x onerror="window.__kvInjected=1">Artiste - Titre';
		await live(page, { title, bitrate: 64 });
		await waitInPage(page, (t) => document.querySelector('[data-radio-line]')?.textContent === t, title);
		assert.equal(await page.textContent('[data-radio-face] [data-title]'), '<i>Flux</i>');
		assert.equal(await page.$('[data-radio-face] i, [data-radio-line] img'), null);
		assert.equal(await page.textContent('[data-radio-strip] [data-bitrate]'), '64 kbit/s');
		assert.equal(await page.evaluate(() => window.__kvInjected ?? null), null);
	});

	it('stops: the backend is told and the bar shows no track again', async () => {
		const opened = await radioPage();
		const { page } = opened;
		await play(page, ONE);
		await page.click('[data-radio-face] [data-stop]');
		await waitInPage(page, () => !document.querySelector('[data-radio-face]'));
		assert.equal(await page.textContent('[data-player-bar] [data-title]'), 'Aucun titre');
		assert.equal(await page.textContent('[data-inactive]'), 'Inactif');
		assert.equal((await calls(opened, 'radio_stop')).length, 1);
	});
});
