// The audio settings page in Debian's chromium with a fake shell: the device list and its
// choice, the output mode and native DSD through the output change, the decoding quality and
// replay gain with their commands, and a failing device listing.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { firstStartFixtures, useHarness, waitInPage } from './harness.mjs';
import { callsSince, playingFixtures, startPlaying, waitRestart } from './playing.mjs';

const harness = useHarness();

const FLAC = '/musique/Album/01 Rouge.flac';
const DSF = '/musique/DSD/01 Bleu.dsf';
const DEVICES = [
	{ name: 'alsa_output.usb', displayName: 'USB Audio DAC (2- Studio DAC)', isDefault: false, isSelected: true, sampleRates: [44_100, 384_000], sampleFormats: ['32-bit float'], maxChannels: 2 },
	{ name: 'alsa_output.hdmi', displayName: 'Card, HDMI 0', isDefault: true, isSelected: false, sampleRates: [48_000], sampleFormats: ['16-bit'], maxChannels: 8 }
];
const QUALITY = { setting: 'auto', resolved: 'medium', cpu_cores: 8, virt_kind: 'kvm' };

/** The audio page in French, opened by its address, with the start-up and page fixtures. */
async function audioPage({ fixtures = {}, settings = {} } = {}) {
	const opened = await harness.open({
		fixtures: firstStartFixtures({
			get_all_settings: { value: { language: 'fr', ...settings } },
			get_output_devices: { value: DEVICES },
			set_device: { value: null },
			get_audio_quality_status: { value: QUALITY },
			get_replay_gain_settings: { value: { mode: 'off', preamp_db: 0 } },
			...fixtures
		})
	});
	await opened.page.goto(harness.url + '/settings/audio');
	await waitInPage(opened.page, () => !!document.querySelector('[data-settings-audio]'));
	return opened;
}

const named = async (opened, name, from = 0) => (await callsSince(opened, from)).filter((e) => e.name === name);
const logLength = async (opened) => (await opened.callLog()).length;
const activeRows = (page) => page.$$eval('[data-device-row][data-active="true"]', (els) => els.map((e) => e.dataset.deviceRow));

describe('audio settings page', () => {
	it('shows the devices with their badges and chips, and a row click changes the device locally, marked once it succeeded', async () => {
		const opened = await audioPage({
			fixtures: { ...playingFixtures(FLAC), set_device: { sequence: [{ error: 'Périphérique introuvable' }, { value: null }] } }
		});
		const { page } = opened;
		await waitInPage(page, () => document.querySelectorAll('[data-device-row]').length === 2);
		assert.equal(await page.textContent('[data-section-title]'), 'Audio');
		const rows = await page.$$eval('[data-device-row]', (els) =>
			els.map((e) => [e.querySelector('[data-device-name]').textContent.trim(), [...e.querySelectorAll('[data-tone-badge]')].map((b) => b.textContent.trim()), [...e.querySelectorAll('[data-device-chip]')].map((c) => c.textContent.trim())])
		);
		assert.deepEqual(rows, [
			['USB Audio DAC', ['En cours', 'Ultra Hi-Res'], ['384 kHz', '32 bit', '2 ch']],
			['Card', ['Défaut Linux', 'Qualité CD'], ['48 kHz', '16 bit', '8 ch']]
		]);
		// With a network player chosen a local-only change does not restart the track.
		await startPlaying(page);
		await page.evaluate(() => {
			const state = { subscribe: (run) => (run({ renderers: [], selected: null, searching: false, searched: false }), () => {}) };
			window.__kvAutomation.player.setNetworkPlayers({ isSelected: () => true, state, discover: async () => {}, select: async () => {} });
		});
		const from = await logLength(opened);
		await page.click('[data-device-row="Card, HDMI 0"]');
		await waitInPage(page, (f) => window.__kvFake.log.slice(f).some((e) => e.name === 'set_device' && e.outcome === 'error'), from);
		assert.deepEqual(await activeRows(page), ['USB Audio DAC (2- Studio DAC)']);
		await page.focus('[data-device-row="Card, HDMI 0"]');
		await page.keyboard.press('Enter');
		await waitInPage(page, () => document.querySelector('[data-device-row="Card, HDMI 0"]')?.dataset.active === 'true');
		assert.deepEqual((await named(opened, 'set_device', from)).map((e) => e.args), [{ deviceName: 'alsa_output.hdmi' }, { deviceName: 'alsa_output.hdmi' }]);
		assert.deepEqual(await activeRows(page), ['Card, HDMI 0']);
		assert.equal((await named(opened, 'play_file', from)).length, 0);
		// The active row is not chosen again.
		await page.click('[data-device-row="Card, HDMI 0"]');
		assert.equal((await named(opened, 'set_device', from)).length, 2);
	});

	it('the exclusive card stores the choice and restarts the playing track at its position', async () => {
		const opened = await audioPage({ fixtures: playingFixtures(FLAC) });
		const { page } = opened;
		await startPlaying(page);
		const from = await logLength(opened);
		await page.click('[data-output-mode="exclusive"]');
		await waitRestart(page, from);
		const after = await callsSince(opened, from);
		const order = after.map((e) => e.name);
		assert.ok(order.indexOf('set_wasapi_exclusive_preference') < order.indexOf('play_file'), order.join(', '));
		assert.deepEqual(after.find((e) => e.name === 'set_setting').args, { key: 'wasapi_exclusive', value: 'true' });
		assert.deepEqual(after.find((e) => e.name === 'set_wasapi_exclusive_preference').args, { enabled: true });
		const seek = after.find((e) => e.name === 'seek_to').args.position;
		assert.ok(seek >= 40 && seek < 43, String(seek));
		assert.equal(await page.getAttribute('[data-output-mode="exclusive"]', 'aria-checked'), 'true');
		assert.ok(await page.$('[data-exclusive-warning]'));
	});

	for (const c of [
		{ path: DSF, kind: 'DSF', restarts: true },
		{ path: FLAC, kind: 'FLAC', restarts: false }
	]) {
		it(`the native DSD switch ${c.restarts ? 'restarts' : 'does not restart'} a playing ${c.kind}`, async () => {
			const opened = await audioPage({ fixtures: playingFixtures(c.path) });
			const { page } = opened;
			await startPlaying(page);
			const from = await logLength(opened);
			await page.click('[data-settings-row="DSD natif (DoP)"] [data-switch]');
			await waitInPage(page, (f) => window.__kvFake.log.slice(f).some((e) => e.name === 'set_dop_preference' && e.outcome === 'ok'), from);
			assert.deepEqual((await named(opened, 'set_dop_preference', from)).map((e) => e.args), [{ enabled: true }]);
			if (c.restarts) await waitRestart(page, from);
			// Without a replay the change ends with its command.
			else assert.equal((await named(opened, 'play_file', from)).length, 0);
			assert.equal(await page.getAttribute('[data-settings-row="DSD natif (DoP)"] [data-switch]', 'aria-checked'), 'true');
		});
	}

	it('the quality selector shows the automatic reason and is disabled while a change runs', async () => {
		const opened = await audioPage({
			fixtures: {
				set_audio_quality_setting: { held: true, compute: "return { setting: args.value, resolved: args.value, cpu_cores: 8, virt_kind: 'kvm' }" }
			}
		});
		const { page } = opened;
		await waitInPage(page, () => !!document.querySelector('[data-quality-reason]'));
		assert.equal((await page.textContent('[data-quality-now]')).trim(), 'Actuellement Équilibré.');
		assert.equal(await page.getAttribute('[data-quality-resolved]', 'data-quality-resolved'), 'medium');
		assert.equal(await page.textContent('[data-quality-reason]'), 'Choisi selon votre machine\u00a0: 8 cœurs logiques, machine virtuelle kvm.');
		assert.equal(await page.getAttribute('[data-segmented="Qualité de décodage"] [data-choice="auto"]', 'aria-checked'), 'true');
		await page.click('[data-segmented="Qualité de décodage"] [data-choice="high"]');
		await waitInPage(page, () => document.querySelector('[data-segmented="Qualité de décodage"] [data-choice="low"]').disabled);
		assert.deepEqual((await named(opened, 'set_audio_quality_setting')).map((e) => e.args), [{ value: 'high' }]);
		// A click while it runs sends nothing.
		await page.$eval('[data-segmented="Qualité de décodage"] [data-choice="low"]', (b) => b.click());
		assert.equal((await named(opened, 'set_audio_quality_setting')).length, 1);
		await page.evaluate(() => window.__kvFake.release('set_audio_quality_setting'));
		await waitInPage(page, () => !document.querySelector('[data-segmented="Qualité de décodage"] [data-choice="low"]').disabled);
		assert.equal(await page.getAttribute('[data-segmented="Qualité de décodage"] [data-choice="high"]', 'aria-checked'), 'true');
		assert.equal(await page.textContent('[data-quality-summary]'), 'Les filtres les plus longs et la conversion la plus fine.');
		assert.equal(await page.$('[data-quality-reason]'), null);
	});

	it('the pre-amp slider shows its value while dragged and sends one set_replay_gain_settings on release', async () => {
		const opened = await audioPage({
			fixtures: {
				get_replay_gain_settings: { value: { mode: 'track', preamp_db: 1.5 } },
				set_replay_gain_settings: { compute: 'return { mode: args.mode, preamp_db: args.preampDb }' }
			}
		});
		const { page } = opened;
		await waitInPage(page, () => !!document.querySelector('[data-preamp-label]'));
		assert.equal(await page.textContent('[data-preamp-label]'), '+1.5 dB');
		await page.locator('[data-preamp]').scrollIntoViewIfNeeded();
		const box = await page.locator('[data-preamp]').boundingBox();
		const y = box.y + box.height / 2;
		await page.mouse.move(box.x + box.width * 0.55, y);
		await page.mouse.down();
		for (let i = 1; i <= 6; i++) await page.mouse.move(box.x + box.width * (0.55 - i * 0.05), y);
		const dragged = await page.textContent('[data-preamp-label]');
		assert.notEqual(dragged, '+1.5 dB');
		assert.equal((await named(opened, 'set_replay_gain_settings')).length, 0);
		await page.mouse.up();
		await waitInPage(page, () => window.__kvFake.log.some((e) => e.name === 'set_replay_gain_settings' && e.outcome === 'ok'));
		const sent = await named(opened, 'set_replay_gain_settings');
		assert.equal(sent.length, 1);
		assert.equal(sent[0].args.mode, 'track');
		assert.equal(await page.textContent('[data-preamp-label]'), dragged);
		assert.ok(sent[0].args.preampDb < 1.5);
		// The label of a value.
		for (const [value, label] of [
			['0', '0.0 dB'],
			['-3', '-3.0 dB'],
			['1.5', '+1.5 dB']
		]) {
			await page.$eval('[data-preamp]', (input, v) => {
				input.value = v;
				input.dispatchEvent(new Event('input', { bubbles: true }));
			}, value);
			assert.equal(await page.textContent('[data-preamp-label]'), label);
		}
		// A new mode is sent with the pre-amp shown.
		await page.click('[data-segmented="Replay Gain"] [data-choice="album"]');
		await waitInPage(page, () => window.__kvFake.log.filter((e) => e.name === 'set_replay_gain_settings').length === 2);
		assert.deepEqual((await named(opened, 'set_replay_gain_settings'))[1].args, { mode: 'album', preampDb: 1.5 });
		await page.click('[data-segmented="Replay Gain"] [data-choice="off"]');
		await waitInPage(page, () => !document.querySelector('[data-preamp]'));
	});

	it('a failing device listing shows its message in the output group', async () => {
		const { page } = await audioPage({ fixtures: { get_output_devices: { error: 'Failed to get output devices: no sound server' } } });
		await waitInPage(page, () => !!document.querySelector('[data-devices-error]'));
		assert.equal(await page.textContent('[data-devices-error]'), 'Failed to get output devices: no sound server');
		assert.equal(await page.$('[data-device-row]'), null);
	});

	it('the search hides the groups without a match and shows folded ones while it runs', async () => {
		const { page } = await audioPage();
		await waitInPage(page, () => document.querySelectorAll('[data-device-row]').length === 2);
		await page.click('[data-settings-group="audio-3"] [data-group-fold]');
		await waitInPage(page, () => !document.querySelector('[data-settings-group="audio-3"] [data-group-card]'));
		assert.equal(await page.evaluate(() => localStorage.getItem('replie:audio-3')), '1');
		const waitShown = (want) =>
			waitInPage(
				page,
				(w) => JSON.stringify([...document.querySelectorAll('[data-settings-group]')].filter((e) => e.dataset.hidden !== 'true').map((e) => e.dataset.settingsGroup)) === w,
				JSON.stringify(want)
			);
		const search = (q) => page.evaluate((text) => window.__kvAutomation.settings.rechercheReglages.set(text), q);
		// A folded group opens while the search finds it.
		await search('REPLAY');
		await waitShown(['audio-3']);
		assert.ok(await page.$('[data-settings-group="audio-3"] [data-group-card]'));
		await search('card');
		await waitShown(['audio-0']);
		await search('');
		await waitShown(['audio-0', 'audio-1', 'audio-2', 'audio-3']);
		await waitInPage(page, () => !document.querySelector('[data-settings-group="audio-3"] [data-group-card]'));
	});
});
