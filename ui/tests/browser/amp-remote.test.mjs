// The amplifier remote in Debian's chromium with a fake shell: the handle and its dot, the
// closed panel out of the focus order, the standby screen, the held power and + buttons on a
// paused clock, the panel's keys against the window's, the sound tab, the automatic navigation tab, the
// network list's cursor and the now-playing card, the wheel's turn and tap, the pad choice
// kept over a reload, the mini form's stepper, and the settings page's search and switch.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { firstStartFixtures, pauseClock, useHarness, waitInPage } from './harness.mjs';

const harness = useHarness();

const AMP = { id: 'denon:1', name: 'Salon', brand: 'denon', model: 'AVR-X2700', ip: '192.168.1.30', port: 23 };
const INPUTS = [
	{ id: 'BD', name: 'Blu-ray' },
	{ id: 'TV', name: 'TV Audio' },
	{ id: 'CD', name: 'CD' },
	{ id: 'NET', name: 'NET Radio' }
];
const NET = { title: '', count: 0, lines: [], cursor: null, track: '', artist: '', album: '', time: '', status: '' };

/** A view of the Denon with `state` merged over a powered, connected main zone on CD. */
function view(state = {}, caps = {}) {
	return {
		amp: AMP,
		state: {
			connected: true,
			mode: { id: 'STEREO', name: 'Stereo' },
			bass: 0,
			treble: -2,
			net: NET,
			zone2: null,
			...state,
			main: { power: true, volume: 45, muted: false, input: 'CD', ...(state.main ?? {}) }
		},
		caps: { inputs: INPUTS, modes: [{ id: 'STEREO', name: 'Stereo' }], tone: { min: -6, max: 6, step: 1 }, zone2: false, volume_step: 1, volume_max: 98, ...caps }
	};
}

async function started({ settings = {}, status = view(), fixtures = {}, storage, path = '/' } = {}) {
	const opened = await harness.open({
		storage,
		fixtures: firstStartFixtures({
			get_all_settings: { value: { language: 'fr', amp_remote: 'true', amp_remote_open: 'true', ...settings } },
			amp_remote_status: { value: status },
			amp_remote_cover: { value: null },
			amp_remote_send: { value: null },
			set_volume: { value: null },
			...fixtures
		})
	});
	await opened.page.goto(harness.url + path);
	await waitInPage(opened.page, () => !!window.__kvAutomation && document.getElementById('demarrage') === null);
	return opened;
}

const sends = (page, type) =>
	page.evaluate((t) => window.__kvFake.log.filter((e) => e.name === 'amp_remote_send' && (!t || e.args.command.type === t)).map((e) => e.args.command), type);
const emit = (page, v) => page.evaluate((payload) => window.__kvFake.emit('amp-remote-state', payload), v);
const settled = (page) => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0))));

/** The left button pressed over `selector` and held `ms` on the paused clock, then released. */
async function holdOn(page, selector, ms) {
	const box = await page.locator(selector).boundingBox();
	await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
	await page.mouse.down();
	await page.clock.runFor(ms);
	await page.mouse.up();
}

describe('amplifier remote panel', () => {
	it('shows the dot in its three states, flips amp_remote_open on a click, and leaves focus alone when closed', async () => {
		const { page } = await started();
		await waitInPage(page, () => !!document.querySelector('[data-amp-handle]'));
		for (const [state, dot] of [
			[{}, 'on'],
			[{ main: { power: false } }, 'standby'],
			[{ connected: false }, 'away']
		]) {
			await emit(page, view(state));
			await waitInPage(page, (d) => document.querySelector('[data-amp-handle]').dataset.dot === d, dot);
		}
		await page.click('[data-amp-handle]');
		await waitInPage(page, () => window.__kvFake.log.some((e) => e.name === 'set_setting' && e.args.key === 'amp_remote_open'));
		const writes = await page.evaluate(() => window.__kvFake.log.filter((e) => e.name === 'set_setting' && e.args.key === 'amp_remote_open').map((e) => e.args.value));
		assert.deepEqual(writes, ['false']);
		await waitInPage(page, () => document.querySelector('[data-amp-panel]').inert);
		await page.evaluate(() => document.activeElement?.blur());
		for (let i = 0; i < 80; i++) {
			await page.keyboard.press('Tab');
			assert.equal(await page.evaluate(() => !!document.activeElement?.closest('[data-amp-panel]')), false, `tab ${i}`);
		}
	});

	it('sends power on from the standby screen; a 700 ms hold keeps it on with the bubble for 1.6 s, 800 ms sends off', async () => {
		const { page } = await started({ status: view({ main: { power: false } }) });
		await page.click('[data-amp-standby]');
		await waitInPage(page, () => window.__kvFake.log.some((e) => e.name === 'amp_remote_send'));
		assert.deepEqual(await sends(page), [{ type: 'power', zone: 'main', on: true }]);
		await emit(page, view());
		await waitInPage(page, () => !!document.querySelector('[data-amp-power="on"]'));
		await pauseClock(page);
		await holdOn(page, '[data-amp-power="on"]', 700);
		await waitInPage(page, () => !!document.querySelector('[data-amp-hold-bubble]'));
		await page.clock.runFor(1599);
		assert.ok(await page.isVisible('[data-amp-hold-bubble]'));
		await page.clock.runFor(1);
		await waitInPage(page, () => !document.querySelector('[data-amp-hold-bubble]'));
		assert.deepEqual(await sends(page, 'power'), [{ type: 'power', zone: 'main', on: true }]);
		await page.mouse.down();
		await page.clock.runFor(800);
		await waitInPage(page, () => window.__kvFake.log.filter((e) => e.name === 'amp_remote_send').length === 2);
		await page.mouse.up();
		assert.deepEqual((await sends(page, 'power')).at(-1), { type: 'power', zone: 'main', on: false });
	});

	it('sends six steps for + held one second, and one toast when the step fails', async () => {
		const { page } = await started();
		await waitInPage(page, () => !!document.querySelector('[data-amp-volume-row="main"] [data-amp-step="up"]'));
		await pauseClock(page);
		await holdOn(page, '[data-amp-volume-row="main"] [data-amp-step="up"]', 1000);
		await page.clock.runFor(1000);
		assert.equal((await sends(page, 'volume_step')).length, 6);
		assert.ok((await sends(page, 'volume_step')).every((c) => c.up === true && c.zone === 'main'));

		const failing = await started({ fixtures: { amp_remote_send: { error: 'Salon injoignable' } } });
		await waitInPage(failing.page, () => !!document.querySelector('[data-amp-step="up"]'));
		await pauseClock(failing.page);
		await holdOn(failing.page, '[data-amp-volume-row="main"] [data-amp-step="up"]', 1000);
		assert.equal((await sends(failing.page, 'volume_step')).length, 1);
		await waitInPage(failing.page, () => document.querySelectorAll('[data-toast]').length === 1);
		assert.match(await failing.page.textContent('[data-toast]'), /Salon injoignable/);
	});

	it('takes ArrowUp inside the panel for the amplifier and leaves it to the computer elsewhere', async () => {
		const { page } = await started();
		await waitInPage(page, () => !!document.querySelector('[data-amp-tab="sources"]'));
		await page.focus('[data-amp-tab="sources"]');
		await page.keyboard.press('ArrowUp');
		await page.keyboard.press('m');
		await waitInPage(page, () => window.__kvFake.log.filter((e) => e.name === 'amp_remote_send').length === 2);
		assert.deepEqual(await sends(page), [
			{ type: 'volume_step', zone: 'main', up: true },
			{ type: 'mute', zone: 'main', on: true }
		]);
		await page.evaluate(() => new Promise((r) => setTimeout(r, 150)));
		assert.equal(await page.evaluate(() => window.__kvFake.log.filter((e) => e.name === 'set_volume').length), 0);
		await page.evaluate(() => document.activeElement?.blur());
		await page.keyboard.press('ArrowUp');
		await waitInPage(page, () => window.__kvFake.log.some((e) => e.name === 'set_volume'));
		assert.equal((await sends(page)).length, 2);
	});

	it('opens the navigation tab for NET Radio but not for TV, keeps the cursor line in view, and sends transport from the card', async () => {
		const { page } = await started();
		await waitInPage(page, () => document.querySelector('[data-amp-tabpanel]')?.dataset.ampTabpanel === 'sources');
		await emit(page, view({ main: { input: 'TV' } }));
		await settled(page);
		assert.equal(await page.getAttribute('[data-amp-tabpanel]', 'data-amp-tabpanel'), 'sources');
		const lines = Array.from({ length: 30 }, (_, i) => ({ kind: i === 0 ? 'folder' : 'track', text: `Ligne ${i}` }));
		const net = { ...NET, title: 'Radio', count: 30, lines, cursor: 27, track: 'Un titre', artist: 'Une voix', album: 'Un album', time: '01:02', status: 'play' };
		await emit(page, view({ main: { input: 'net' }, net }));
		await waitInPage(page, () => document.querySelector('[data-amp-tabpanel]')?.dataset.ampTabpanel === 'nav');
		await waitInPage(page, () => {
			const list = document.querySelector('[data-net-list]').getBoundingClientRect();
			const row = document.querySelector('[data-net-line="27"]').getBoundingClientRect();
			return row.top >= list.top && row.bottom <= list.bottom;
		});
		assert.equal(await page.textContent('[data-net-count]'), '30 éléments');
		for (const action of ['shuffle', 'previous', 'play_pause', 'next', 'repeat']) await page.click(`[data-net-transport="${action}"]`);
		await waitInPage(page, () => window.__kvFake.log.filter((e) => e.name === 'amp_remote_send').length === 5);
		assert.deepEqual((await sends(page, 'transport')).map((c) => c.action), ['shuffle', 'previous', 'play_pause', 'next', 'repeat']);
		assert.ok(await page.isVisible('[data-net-cover-none]'));
		await page.evaluate(() => window.__kvFake.emit('amp-remote-cover', 'http://192.168.1.30/art.jpg'));
		await settled(page);
		assert.ok(await page.isVisible('[data-net-cover-none]'), 'only an inline image is shown');
	});

	it('opens the sound tab from the mode button: mode tiles, tone rows within their bounds, and zone 2', async () => {
		const zone2 = { power: true, volume: 30, muted: false, input: 'cd' };
		const { page } = await started({ status: view({ bass: -6, treble: -2, zone2 }, { zone2: true, modes: [{ id: 'STEREO', name: 'Stereo' }, { id: 'DIRECT', name: 'Direct' }] }) });
		await page.click('[data-amp-mode-button]');
		await waitInPage(page, () => document.querySelector('[data-amp-tabpanel]')?.dataset.ampTabpanel === 'sound');
		assert.deepEqual(await page.$$eval('[data-tone-value]', (els) => els.map((e) => e.textContent)), ['\u22126 dB', '\u22122 dB']);
		assert.ok(await page.isDisabled('[data-amp-tone="bass"] [data-tone-step="down"]'));
		assert.match(await page.textContent('[data-amp-zone2]'), /CD · 30/);
		await page.click('[data-amp-tone="bass"] [data-tone-step="up"]');
		await page.click('[data-amp-tone="treble"] [data-tone-step="down"]');
		await page.click('[data-amp-mode="DIRECT"]');
		await page.click('[data-zone2-input="NET"]');
		await page.click('[data-amp-zone2] [data-switch]');
		await waitInPage(page, () => window.__kvFake.log.filter((e) => e.name === 'amp_remote_send').length === 5);
		assert.deepEqual(await sends(page), [
			{ type: 'bass', value: -5 },
			{ type: 'treble', value: -3 },
			{ type: 'mode', id: 'DIRECT' },
			{ type: 'input', zone: 'zone2', id: 'NET' },
			{ type: 'power', zone: 'zone2', on: false }
		]);
	});

	it('turns the wheel 95 degrees for three "down" and taps its top for "up"', async () => {
		const { page } = await started({ status: view({ main: { input: 'TV' } }) });
		await page.click('[data-amp-tab="nav"]');
		await waitInPage(page, () => !!document.querySelector('[data-nav-wheel]'));
		const box = await page.locator('[data-nav-wheel]').boundingBox();
		const cx = box.x + box.width / 2;
		const cy = box.y + box.height / 2;
		const r = box.width * 0.4;
		const at = (deg) => [cx + r * Math.cos((deg * Math.PI) / 180), cy + r * Math.sin((deg * Math.PI) / 180)];
		await page.mouse.move(...at(-90));
		await page.mouse.down();
		for (let deg = -85; deg <= 5; deg += 5) await page.mouse.move(...at(deg));
		await page.mouse.up();
		await waitInPage(page, () => window.__kvFake.log.filter((e) => e.name === 'amp_remote_send').length === 3);
		await page.mouse.move(...at(-90));
		await page.mouse.down();
		await page.mouse.up();
		await waitInPage(page, () => window.__kvFake.log.filter((e) => e.name === 'amp_remote_send').length === 4);
		assert.deepEqual((await sends(page, 'nav')).map((c) => c.key), ['down', 'down', 'down', 'up']);
	});

	it('keeps the pad choice over a reload in "ampli:pave", and the mini stepper wraps and takes the last input with none current', async () => {
		const { page } = await started({ status: view({ main: { input: 'TV' } }) });
		await page.click('[data-amp-tab="nav"]');
		await page.click('[data-pad="touches"]');
		assert.equal(await page.evaluate(() => localStorage.getItem('ampli:pave')), 'touches');
		await page.reload();
		await waitInPage(page, () => !!document.querySelector('[data-amp-tab="nav"]'));
		await page.click('[data-amp-tab="nav"]');
		await waitInPage(page, () => !!document.querySelector('[data-nav-keys]'));
		assert.equal(await page.locator('[data-nav-wheel]').count(), 0);

		const mini = await started({ settings: { amp_remote_mini: 'true' }, status: view({ main: { input: 'NET' } }) });
		await waitInPage(mini.page, () => !!document.querySelector('[data-mini-next]'));
		await mini.page.click('[data-mini-next]');
		await emit(mini.page, view({ main: { input: 'dvd' } }));
		await waitInPage(mini.page, () => document.querySelector('[data-mini-input]')?.textContent.trim() === '—');
		await mini.page.click('[data-mini-prev]');
		await waitInPage(mini.page, () => window.__kvFake.log.filter((e) => e.name === 'amp_remote_send').length === 2);
		assert.deepEqual((await sends(mini.page, 'input')).map((c) => c.id), ['BD', 'NET']);
	});
});

describe('amplifier remote settings page', () => {
	it('searches once by itself, lists the others with "Piloter", and switching off hides the panel and empties the list', async () => {
		const other = { id: 'onkyo:2', name: 'Cuisine', brand: 'onkyo', model: 'TX-NR686', ip: '192.168.1.31', port: 60128 };
		const { page } = await started({
			path: '/settings/remote',
			settings: { amp_remote_open: 'false' },
			fixtures: {
				amp_remote_discover: { value: [AMP, other] },
				amp_remote_select: { value: view() },
				set_amp_remote_enabled: { value: null }
			}
		});
		await waitInPage(page, () => !!document.querySelector('[data-amp-control="onkyo:2"]'));
		assert.equal(await page.locator('[data-amp-control]').count(), 1, 'the controlled one is not listed twice');
		assert.match(await page.textContent('[data-settings-remote]'), /Connecté à Salon/);
		assert.match(await page.textContent('[data-settings-remote]'), /Onkyo · Pioneer · Integra · TX-NR686 · 192\.168\.1\.31/);
		assert.equal(await page.evaluate(() => window.__kvFake.log.filter((e) => e.name === 'amp_remote_discover').length), 1);
		await page.click('[data-amp-toggle] [data-switch]');
		await waitInPage(page, () => window.__kvFake.log.some((e) => e.name === 'set_amp_remote_enabled'));
		await waitInPage(page, () => !document.querySelector('[data-amp-handle]'));
		const state = await page.evaluate(() => window.__kvAutomation.amp.ampRemoteStore.get());
		assert.deepEqual([state.found, state.view], [[], null]);
		assert.equal(await page.locator('[data-amp-control]').count(), 0);
	});
});
