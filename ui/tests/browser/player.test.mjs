// The player bar and the compact players in Debian's chromium with a fake shell: the bar's
// buttons and their limits, the seek bar, and the window calls of the mini and micro modes.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { firstStartFixtures, pauseClock, useHarness, waitInPage } from './harness.mjs';
import { playingFixtures, startPlaying, waitRestart } from './playing.mjs';

const harness = useHarness();

const FILE = {
	path: '/musique/Album/01 Rouge.flac',
	audio_format: 'FLAC',
	file_size: 4_718_592,
	duration: 200,
	bits_per_sample: 24,
	bitrate: 1411,
	sample_rate: 96_000,
	channels: 2,
	tags: { title: 'Rouge', artist: 'Artiste', album: 'Album', year: '2003', attached_images: [] }
};

const WINDOW_CALLS = ['set_always_on_top', 'set_resizable', 'set_position', 'unmaximize', 'maximize', 'set_fullscreen', 'outer_position', 'current_monitor'];

/** A started page in French with the bar shown; `width` is the window's inner width. */
async function barPage({ fixtures = {}, width = 1280 } = {}) {
	const windowFixtures = {};
	for (const name of WINDOW_CALLS) windowFixtures[`plugin:window|${name}`] = { value: null };
	const opened = await harness.open({
		fixtures: firstStartFixtures({
			get_all_settings: { value: { language: 'fr' } },
			seek_to: { value: null },
			get_track_locations: { value: [] },
			update_queue_state_repeat_mode: { value: null },
			update_queue_state_shuffled: { value: null },
			set_compact_mode: { value: null },
			set_compact_window_size: { value: null },
			...windowFixtures,
			'plugin:window|outer_position': { value: { x: 40, y: 30 } },
			'plugin:window|current_monitor': {
				value: { name: 'A', size: { width: 1920, height: 1080 }, position: { x: 0, y: 0 }, scaleFactor: 1, workArea: { position: { x: 0, y: 0 }, size: { width: 1920, height: 1080 } } }
			},
			...fixtures
		})
	});
	const { page } = opened;
	await page.setViewportSize({ width, height: 900 });
	await page.goto(harness.url + '/');
	await waitInPage(page, () => !!document.querySelector('[data-player-bar]'));
	// The start-up's stop has answered: a state a test puts into the player is not reset by it.
	await waitInPage(page, () => window.__kvFake.log.some((e) => e.name === 'stop_play' && e.outcome !== 'pending'));
	return opened;
}

/** Loads FILE into the player as a paused track at `position`. */
const load = (page, position) =>
	page.evaluate(
		([file, at]) => window.__kvAutomation.player.player.update({ pathFile: file.path, audioFile: file, duration: file.duration, shownPosition: at, backendPosition: at, status: 'paused', trackId: 'q1' }),
		[FILE, position]
	);

const calls = async (opened, name) => (await opened.callLog()).filter((e) => e.name === name);

describe('player bar', () => {
	it('jumps 10 s within the track and shows the file', async () => {
		const opened = await barPage();
		const { page } = opened;
		assert.equal(await page.textContent('[data-title]'), 'Aucun titre');
		assert.equal(await page.isDisabled('[data-stop]'), true);
		assert.equal(await page.$('[data-fwd10]'), null);
		await load(page, 195);
		await waitInPage(page, () => !!document.querySelector('[data-fwd10]'));
		assert.equal(await page.isDisabled('[data-stop]'), false);
		await page.click('[data-fwd10]');
		await waitInPage(page, () => window.__kvAutomation.player.player.get().shownPosition === 200);
		await load(page, 4);
		await page.click('[data-back10]');
		await waitInPage(page, () => window.__kvFake.log.filter((e) => e.name === 'seek_to').length === 2);
		assert.deepEqual((await calls(opened, 'seek_to')).map((e) => e.args.position), [200, 0]);
		assert.equal(await page.textContent('[data-format]'), 'FLAC');
		assert.equal(await page.textContent('[data-resolution]'), '24 bit · 96 kHz');
		assert.equal(await page.textContent('[data-size]'), '5 Mo');
		assert.equal(await page.textContent('[data-bitrate]'), '1,4 Mb/s');
		assert.equal(await page.textContent('[data-year]'), '2003');
	});

	it('cycles repeat off → one → all → off', async () => {
		const opened = await barPage();
		const { page } = opened;
		const modes = [];
		for (let i = 0; i < 3; i++) {
			await page.click('[data-repeat]');
			const want = ['one', 'all', 'off'][i];
			await waitInPage(page, (m) => document.querySelector('[data-repeat]').dataset.repeat === m, want);
			modes.push(await page.getAttribute('[data-repeat]', 'data-repeat'));
		}
		assert.deepEqual(modes, ['one', 'all', 'off']);
	});

	for (const c of [
		{ width: 1300, back: true, stop: true },
		{ width: 1200, back: false, stop: true },
		{ width: 1000, back: false, stop: false }
	]) {
		it(`at ${c.width} px shows back 10 s ${c.back} and stop ${c.stop}`, async () => {
			const { page } = await barPage({ width: c.width });
			await load(page, 10);
			await waitInPage(page, () => document.querySelector('[data-title]')?.textContent === 'Rouge');
			assert.equal(!!(await page.$('[data-back10]')), c.back);
			assert.equal(!!(await page.$('[data-stop]')), c.stop);
		});
	}

	it('keeps the released seek value until the position is within 2 points', async () => {
		const opened = await barPage({ fixtures: { seek_to: { never: true } } });
		const { page } = opened;
		await load(page, 20);
		await waitInPage(page, () => document.querySelector('[data-title]')?.textContent === 'Rouge');
		await page.$eval('[data-player-bar] [data-seek-input]', (input) => {
			input.value = '60';
			input.dispatchEvent(new Event('input', { bubbles: true }));
			input.dispatchEvent(new Event('change', { bubbles: true }));
		});
		await waitInPage(page, () => window.__kvFake.log.some((e) => e.name === 'seek_to'));
		assert.deepEqual((await calls(opened, 'seek_to')).map((e) => e.args.position), [120]);
		// The position has not caught up yet: the released value stays.
		await page.evaluate(() => window.__kvAutomation.player.player.update({ shownPosition: 20 }));
		await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => r())));
		assert.equal(await page.$eval('[data-player-bar] [data-seek-input]', (i) => i.value), '60');
		await page.evaluate(() => window.__kvAutomation.player.player.update({ shownPosition: 118 }));
		await waitInPage(page, () => document.querySelector('[data-player-bar] [data-seek-input]').value === '59');
	});
});

describe('podcast menus', () => {
	const EPISODE = { ...FILE, path: '/podcasts/episode.mp3', audio_format: 'MP3', tags: { title: 'Épisode', media_type: 'podcast' } };
	const CHAPTERS = [
		{ start: 0, title: 'Ouverture', url: 'https://example.org/a' },
		{ start: 60, title: '', url: 'javascript:alert(1)' },
		{ start: 120, title: 'Fin', url: null }
	];

	for (const menu of ['chapter', 'speed']) {
		it(`the ${menu} menu closes on an outside click once 50 ms have passed`, async () => {
			const { page } = await barPage({ fixtures: { podcast_chapters: { value: CHAPTERS } } });
			await page.evaluate(
				([file]) => {
					window.__kvAutomation.player.player.update({ pathFile: file.path, audioFile: file, duration: 200, shownPosition: 70, status: 'paused', trackId: 'e1' });
					return window.__kvAutomation.player.chapters.load(file.path);
				},
				[EPISODE]
			);
			await waitInPage(page, (m) => !!document.querySelector(`[data-${m}-button]`), menu);
			// The title follows the position once the bar has taken it.
			if (menu === 'chapter') await waitInPage(page, () => document.querySelector('[data-chapter-title]')?.textContent.trim() === 'Chapitre 2');
			await pauseClock(page);
			await page.click(`[data-${menu}-button]`);
			await waitInPage(page, (m) => !!document.querySelector(`[data-${m}-popover]`), menu);
			// Only the https address is a link.
			if (menu === 'chapter') assert.equal(await page.$$eval('[data-chapter-link]', (els) => els.length), 1);
			await page.clock.runFor(40);
			await page.click('[data-title]');
			assert.ok(await page.$(`[data-${menu}-popover]`), 'still open before 50 ms');
			await page.clock.runFor(20);
			await page.click('[data-title]');
			await waitInPage(page, (m) => !document.querySelector(`[data-${m}-popover]`), menu);
		});
	}
});

describe('compact players', () => {
	const windowNames = (log) =>
		log
			.filter((e) => /^(set_compact_mode|set_compact_window_size|plugin:window\|(set_fullscreen|unmaximize|set_min_size|set_always_on_top|set_resizable|set_size|center|maximize|set_position))$/.test(e.name))
			.map((e) => {
				if (e.name === 'set_compact_mode') return [e.name, e.args.active];
				if (e.name === 'set_compact_window_size') return [e.name, [e.args.width, e.args.height]];
				return [e.name.replace('plugin:window|', ''), e.args.value ?? null];
			});

	it('enters mini in order, animates a tab open, and leaves to 1280 × 900 centred after a small window', async () => {
		const opened = await barPage({
			fixtures: {
				'plugin:window|is_maximized': { value: true },
				'plugin:window|inner_size': { value: { width: 700, height: 500 } }
			}
		});
		const { page } = opened;
		await page.evaluate(() => window.__kvFake.log.splice(0));
		await page.click('[data-window-button="mini"]');
		await waitInPage(page, () => !!document.querySelector('[data-mini-player]'));
		const entered = windowNames(await opened.callLog());
		assert.deepEqual(entered.slice(0, 6), [
			['set_compact_mode', true],
			['unmaximize', null],
			['set_min_size', null],
			['set_always_on_top', true],
			['set_resizable', false],
			['set_compact_window_size', [380, entered[5][1][1]]]
		]);
		// The mini player's measured height becomes the base within its first frames.
		await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r()))));
		const base = await page.evaluate(() => window.__kvAutomation.compact.miniBase());
		await page.evaluate(() => window.__kvFake.log.splice(0));
		await page.click('[data-mini-tab="queue"]');
		await waitInPage(page, (h) => window.__kvFake.log.some((e) => e.name === 'set_compact_window_size' && e.args.height === h), base + 300);
		const heights = (await calls(opened, 'set_compact_window_size')).map((e) => e.args.height);
		assert.ok(heights.length >= 2, `heights: ${heights}`);
		assert.equal(heights.at(-1), base + 300);
		assert.ok(heights.every((h, i) => i === 0 || h >= heights[i - 1]), `heights grow: ${heights}`);
		await page.evaluate(() => window.__kvFake.log.splice(0));
		await page.click('[data-mini-restore]');
		await waitInPage(page, () => !!document.querySelector('[data-player-bar]'));
		// A slow machine may still deliver the opening animation's last size first.
		const logged = windowNames(await opened.callLog());
		const start = logged.findIndex((e) => e[0] === 'set_always_on_top');
		assert.ok(
			logged.slice(0, start).every((e) => e[0] === 'set_compact_window_size' && e[1][1] === base + 300),
			`before leaving: ${JSON.stringify(logged.slice(0, start))}`
		);
		const left = logged.slice(start);
		assert.deepEqual(left.slice(0, 7), [
			['set_always_on_top', false],
			['set_resizable', true],
			['set_compact_window_size', [null, null]],
			['set_min_size', { Logical: { width: 800, height: 560 } }],
			['set_size', { Logical: { width: 1280, height: 900 } }],
			['center', null],
			['maximize', null]
		]);
	});

	it('mounts the upcoming rows in view and a screen either side of a long queue', async () => {
		const opened = await barPage({ fixtures: { replace_queue_tracks: { value: null }, update_queue_state_index: { value: null } } });
		const { page } = opened;
		await page.evaluate(() => {
			const entries = Array.from({ length: 400 }, (_, i) => ({ queueId: 'q' + i, profilId: 1, position: i, path: '/m/' + i + '.flac', title: 'Titre ' + i, artist: null, duration: 60, cover: null }));
			return window.__kvAutomation.player.queueState.loadTracks(entries);
		});
		await page.evaluate(() => window.__kvAutomation.compact.enterMini());
		await waitInPage(page, () => !!document.querySelector('[data-mini-player]'));
		await page.click('[data-mini-tab="queue"]');
		await waitInPage(page, () => document.querySelectorAll('[data-mini-row]').length > 0);
		// Three screens of 40 px rows, plus a row cut at either end.
		const most = await page.$eval('[data-mini-queue]', (el) => Math.ceil((3 * el.clientHeight) / 40) + 2);
		const mounted = () => page.$$eval('[data-mini-row]', (els) => els.length);
		assert.ok((await mounted()) <= most);
		await page.$eval('[data-mini-queue]', (el) => (el.scrollTop = el.scrollHeight));
		await waitInPage(page, () => !!document.querySelector('[data-mini-row="q399"]'));
		assert.ok((await mounted()) <= most);
		assert.equal(await page.$$eval('[data-mini-row="q0"]', (els) => els.length), 0);
	});

	it('the compact volume control: keys, mute and back, the wheel, one set_volume once it rests, and the DoP lock', async () => {
		const opened = await barPage({ fixtures: { set_volume: { value: null } } });
		const { page } = opened;
		await load(page, 10);
		await page.evaluate(() => window.__kvAutomation.compact.enterMini());
		await waitInPage(page, () => !!document.querySelector('[data-mini-player] [data-volume-button]'));
		assert.equal((await page.getAttribute('[data-volume-button]', 'title')).replace(/[\u00a0\u202f]/g, ' '), 'Volume : 80 %');
		await page.evaluate(() => window.__kvFake.log.splice(0));
		await page.click('[data-volume-button]');
		// Four keys in one go, so no wait of 50 ms falls between them.
		await page.$eval('[data-volume-popover] [role="slider"]', (slider) => {
			for (const key of ['End', 'ArrowDown', 'PageDown', 'ArrowLeft']) slider.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true }));
		});
		await waitInPage(page, () => window.__kvAutomation.player.volume.get() === 80);
		await waitInPage(page, () => window.__kvFake.log.some((e) => e.name === 'set_volume'));
		// Four quick keys, one call once the level rests.
		assert.deepEqual((await calls(opened, 'set_volume')).map((e) => e.args.volume), [80]);
		const mute = '[data-volume-popover] [data-volume-mute]';
		await page.click(mute);
		await waitInPage(page, () => document.querySelector('[data-volume-button]').title.replace(/[\u00a0\u202f]/g, ' ') === 'Volume : 0 %');
		await page.click(mute);
		await waitInPage(page, () => document.querySelector('[data-volume-button]').title.replace(/[\u00a0\u202f]/g, ' ') === 'Volume : 80 %');
		await page.hover('[data-volume-button]');
		await page.mouse.wheel(0, -100);
		await waitInPage(page, () => window.__kvAutomation.player.volume.get() === 85);
		await page.keyboard.press('Escape');
		await waitInPage(page, () => !document.querySelector('[data-volume-popover]'));
		await page.evaluate(() => window.__kvAutomation.player.playbackPipelineStore.set({ backend: 'ALSA exclusive DoP', bit_perfect: true }));
		await waitInPage(page, () => document.querySelector('[data-volume-button]').title === 'Volume géré par le DAC en DSD natif (DoP)');
		await page.mouse.wheel(0, -100);
		await page.click('[data-volume-button]');
		assert.equal((await page.textContent('[data-volume-popover]')).trim(), 'Volume géré par le DAC en DSD natif (DoP)');
		assert.equal(await page.evaluate(() => window.__kvAutomation.player.volume.get()), 85);
	});

	it('the micro overlay follows the pointer and the shell, and the wheel shows the level', async () => {
		const opened = await barPage({ fixtures: { set_volume: { value: null } } });
		const { page } = opened;
		await load(page, 10);
		await page.evaluate(async () => {
			await window.__kvAutomation.compact.enterMini();
			await window.__kvAutomation.compact.enterMicro();
		});
		await waitInPage(page, () => !!document.querySelector('[data-micro-player]'));
		await page.mouse.move(100, 100);
		await waitInPage(page, () => !!document.querySelector('[data-micro-overlay]'));
		assert.match((await page.textContent('[data-micro-time]')).trim(), /^\d:\d\d \/ 3:20$/);
		await page.evaluate(() => window.__kvFake.emit('window-pointer', false));
		await waitInPage(page, () => !document.querySelector('[data-micro-overlay]'));
		assert.ok(await page.$('[data-micro-progress]'), 'the progress line runs while hidden');
		await page.mouse.move(120, 110);
		await waitInPage(page, () => !!document.querySelector('[data-micro-overlay]'));
		await page.mouse.wheel(0, 100);
		await waitInPage(page, () => document.querySelector('[data-micro-level]')?.textContent.trim().replace(/[\u00a0\u202f]/g, ' ') === '75 %');
		await waitInPage(page, () => !document.querySelector('[data-micro-level]'));
	});

	it('undoes the compact mode when a step fails', async () => {
		const opened = await barPage({ fixtures: { 'plugin:window|set_resizable': { error: 'refusé' } } });
		const { page } = opened;
		await page.evaluate(() => window.__kvAutomation.compact.enterMini());
		const modes = (await calls(opened, 'set_compact_mode')).map((e) => e.args.active);
		assert.deepEqual(modes, [true, false]);
		assert.equal(await page.evaluate(() => !!document.querySelector('[data-mini-player]')), false);
	});
});

describe('output menu and audio chain', () => {
	const DEVICES = [
		{ name: 'alsa_output.usb', displayName: 'USB Audio DAC (2- Studio DAC)', isDefault: false, isSelected: true, sampleRates: [44_100, 384_000], sampleFormats: ['32-bit float'], maxChannels: 2 },
		{ name: 'alsa_output.hdmi', displayName: 'Card, HDMI 0', isDefault: true, isSelected: false, sampleRates: [48_000], sampleFormats: ['16-bit'], maxChannels: 8 }
	];
	const REPORT = {
		backend: 'PulseAudio',
		device_name: 'alsa_output.usb',
		output_sample_rate: 48_000,
		output_channels: 2,
		source_format: 'FLAC',
		source_sample_rate: 96_000,
		source_bits: 24,
		source_channels: 2,
		intermediate_pcm_rate: null,
		dsd_filter_taps: null,
		dsd_decimation: null,
		resampler_active: true,
		bit_perfect: false,
		quality_profile: 'medium',
		repli: null
	};
	const rows = (page) =>
		page.$$eval('[data-output-row]', (els) => els.map((e) => [e.querySelector('[data-output-name]').textContent.trim(), !!e.querySelector('[data-output-check]')]));

	it('lists the devices with the active one checked, and puts the mark back when set_device fails', async () => {
		const opened = await barPage({
			fixtures: { get_output_devices: { value: DEVICES }, set_device: { sequence: [{ error: 'Périphérique introuvable' }, { value: null }] } }
		});
		const { page } = opened;
		await page.click('[data-output-button]');
		await waitInPage(page, () => document.querySelectorAll('[data-output-row]').length === 2);
		assert.deepEqual(await rows(page), [['USB Audio DAC', true], ['Card', false]]);
		assert.equal(await page.getAttribute('[data-output-button]', 'title'), 'Sortie audio\u00a0: USB Audio DAC');
		await page.click('[data-output-row="Card, HDMI 0"] [data-output-choose]');
		await waitInPage(page, () => window.__kvFake.log.some((e) => e.name === 'set_device' && e.outcome === 'error'));
		assert.deepEqual((await calls(opened, 'set_device')).map((e) => e.args), [{ deviceName: 'alsa_output.hdmi' }]);
		await waitInPage(page, () => document.querySelector('[data-output-button]').title === 'Sortie audio\u00a0: USB Audio DAC');
		await page.click('[data-output-button]');
		await waitInPage(page, () => document.querySelectorAll('[data-output-row]').length === 2);
		assert.deepEqual(await rows(page), [['USB Audio DAC', true], ['Card', false]]);
		await page.click('[data-output-row="Card, HDMI 0"] [data-output-choose]');
		await waitInPage(page, () => document.querySelector('[data-output-button]').title === 'Sortie audio\u00a0: Card');
	});

	it('a choice while playing sends set_device, then restarts the track there at its position', async () => {
		const opened = await barPage({ fixtures: { ...playingFixtures(FILE.path), get_output_devices: { value: DEVICES }, set_device: { value: null } } });
		const { page } = opened;
		await startPlaying(page);
		const from = (await opened.callLog()).length;
		await page.click('[data-output-button]');
		await waitInPage(page, () => document.querySelectorAll('[data-output-row]').length === 2);
		await page.click('[data-output-row="Card, HDMI 0"] [data-output-choose]');
		await waitRestart(page, from);
		const after = (await opened.callLog()).slice(from).filter((e) => ['set_device', 'stop_play', 'open_file', 'play_file', 'seek_to'].includes(e.name));
		assert.deepEqual(after.map((e) => e.name), ['set_device', 'stop_play', 'open_file', 'play_file', 'seek_to']);
		assert.deepEqual(after[0].args, { deviceName: 'alsa_output.hdmi' });
		assert.ok(after[4].args.position >= 40 && after[4].args.position < 43, String(after[4].args.position));
		assert.equal(await page.getAttribute('[data-output-button]', 'title'), 'Sortie audio\u00a0: Card');
	});

	it('with network players on, lists them, marks no local row while one is chosen, and comes back to a local device', async () => {
		const opened = await barPage({ fixtures: { get_output_devices: { value: DEVICES }, set_device: { value: null }, get_all_settings: { value: { language: 'fr', network_players: 'true' } } } });
		const { page } = opened;
		await page.evaluate(() => {
			// A stand-in for the network players' store, recording what the menu asks.
			const runs = new Set();
			let value = { renderers: [], selected: null, searching: false, searched: false };
			const put = (patch) => {
				value = { ...value, ...patch };
				for (const run of runs) run(value);
			};
			const salon = { id: 'uuid:salon', name: 'Salon', kind: 'upnp', manufacturer: 'WiiM', model: 'Pro', ip: '192.168.1.20' };
			const cuisine = { id: 'air:cuisine', name: 'Cuisine', kind: 'airplay', manufacturer: null, model: null, ip: '192.168.1.21' };
			window.__kvNet = { asked: [] };
			window.__kvAutomation.player.setNetworkPlayers({
				isSelected: () => value.selected !== null,
				state: { subscribe: (run) => (runs.add(run), run(value), () => runs.delete(run)) },
				discover: async () => {
					window.__kvNet.asked.push('discover');
					put({ renderers: [salon, cuisine], searched: true });
				},
				select: async (id) => {
					window.__kvNet.asked.push(['select', id, window.__kvFake.log.filter((e) => e.name === 'set_device').length]);
					put({ selected: value.renderers.find((d) => d.id === id) ?? null });
				}
			});
		});
		await page.click('[data-output-button]');
		await waitInPage(page, () => document.querySelectorAll('[data-network-row]').length === 2);
		const lines = await page.$$eval('[data-network-row]', (els) => els.map((e) => [e.querySelector('[data-network-name]').textContent, e.querySelector('[data-network-line]')?.textContent]));
		assert.deepEqual(lines, [['Salon', 'WiiM · Pro'], ['Cuisine', 'AirPlay']]);
		assert.deepEqual(await rows(page), [['USB Audio DAC', true], ['Card', false]]);
		await page.click('[data-network-row="uuid:salon"]');
		await waitInPage(page, () => document.querySelector('[data-output-button]').title === 'Sortie audio\u00a0: Salon');
		await page.click('[data-output-button]');
		await waitInPage(page, () => !!document.querySelector('[data-network-check]'));
		assert.deepEqual(await rows(page), [['USB Audio DAC', false], ['Card', false]]);
		assert.equal(await page.$('[data-output-dsd]'), null);
		// One search at the first opening only.
		assert.deepEqual(await page.evaluate(() => window.__kvNet.asked), ['discover', ['select', 'uuid:salon', 0]]);
		await page.click('[data-output-row="Card, HDMI 0"] [data-output-choose]');
		await waitInPage(page, () => document.querySelector('[data-output-button]').title === 'Sortie audio\u00a0: Card');
		assert.deepEqual(await page.evaluate(() => window.__kvNet.asked.slice(2)), [['select', null, 1]]);
		assert.deepEqual((await calls(opened, 'set_device')).map((e) => e.args), [{ deviceName: 'alsa_output.hdmi' }]);
		await page.click('[data-output-button]');
		await waitInPage(page, () => document.querySelectorAll('[data-output-row]').length === 2);
		assert.deepEqual(await rows(page), [['USB Audio DAC', false], ['Card', true]]);
	});

	it('with network players and AirPlay off, the network section links to the settings', async () => {
		const { page } = await barPage({ fixtures: { get_output_devices: { value: DEVICES } } });
		await page.click('[data-output-button]');
		await page.click('[data-network-enable]');
		await page.waitForURL((url) => url.pathname === '/settings/network');
		await waitInPage(page, () => !!document.querySelector('[data-frame]') && !document.querySelector('[data-output-popover]'));
	});

	for (const c of [
		{ read: 35, clicks: 2, want: 35 },
		{ read: 0, clicks: 1, want: 80 }
	]) {
		it(`read at ${c.read}, the mute button ${c.clicks === 2 ? 'mutes and then gives back' : 'gives'} ${c.want}`, async () => {
			const { page } = await barPage({ fixtures: { get_volume: { value: c.read }, set_volume: { value: null } } });
			await waitInPage(page, () => !!document.querySelector('[data-output-mute]'));
			await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => r())));
			await waitInPage(page, (v) => window.__kvAutomation.player.volume.get() === v, c.read);
			if (c.clicks === 2) {
				await page.click('[data-output-mute]');
				await waitInPage(page, () => document.querySelector('[data-output-mute]').title === 'Rétablir le son');
				assert.equal(await page.evaluate(() => window.__kvAutomation.player.volume.get()), 0);
			}
			await page.click('[data-output-mute]');
			await waitInPage(page, (v) => window.__kvAutomation.player.volume.get() === v, c.want);
			assert.equal(await page.getAttribute('[data-output-mute]', 'title'), 'Couper le son');
		});
	}

	it('during DoP the mute button is disabled and the slider full and locked', async () => {
		const { page } = await barPage();
		await page.evaluate(() => window.__kvAutomation.player.playbackPipelineStore.set({ backend: 'ALSA exclusive DoP' }));
		await waitInPage(page, () => document.querySelector('[data-output-mute]').disabled);
		assert.equal(await page.getAttribute('[data-output-mute]', 'title'), 'Volume géré par le DAC en DSD natif (DoP)');
		assert.equal(await page.getAttribute('[data-output-volume]', 'title'), 'Volume géré par le DAC en DSD natif (DoP)');
		assert.equal(await page.isDisabled('[data-output-volume]'), true);
		assert.equal(await page.$eval('[data-output-volume]', (i) => i.value), '100');
	});

	it('opens the audio chain over the format group and names the device in the pill', async () => {
		const { page } = await barPage({ fixtures: { get_output_devices: { value: DEVICES } } });
		await load(page, 10);
		await page.evaluate((r) => window.__kvAutomation.player.playbackPipelineStore.set(r), REPORT);
		await waitInPage(page, () => document.querySelector('[data-device-pill]')?.textContent.trim() === 'USB Audio DAC');
		await page.hover('[data-format-group] [data-format]');
		await waitInPage(page, () => !!document.querySelector('[data-audio-chain]'));
		const steps = await page.$$eval('[data-chain-step]', (els) => els.map((e) => [e.dataset.chainStep, e.querySelector('[data-chain-title]').textContent.trim()]));
		assert.deepEqual(steps, [
			['source', 'FLAC · 96 kHz · 24 bit'],
			['resample', '96 kHz → 48 kHz'],
			['output', 'USB Audio DAC']
		]);
		assert.equal((await page.textContent('[data-chain-profile]')).replace(/\s+/g, ' ').trim(), 'Profil · Équilibré');
		assert.equal(await page.getAttribute('[data-chain-badge]', 'data-chain-badge'), 'resampled');
		await page.mouse.move(600, 100);
		await waitInPage(page, () => !document.querySelector('[data-audio-chain]'));
	});
});
