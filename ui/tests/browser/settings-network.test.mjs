// The network settings page's DLNA block in Debian's chromium with a fake shell: the settings
// then the status on opening, the sharing switch by the status with its in-flight guard, the
// address row and its copy button, the name and port fields with what they send, and a failing
// update that keeps the typed text while the switch follows the status read again.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { firstStartFixtures, pauseClock, useHarness, waitInPage } from './harness.mjs';

const harness = useHarness();

const SETTINGS = { enabled: false, friendly_name: 'Salon', port: 8200, uuid: '5d2c1b0a-7e6f-4a3b-9c8d-1e2f3a4b5c6d' };
const STOPPED = { running: false, url: null, friendly_name: 'Salon', port: 8200 };
const RUNNING = { running: true, url: 'http://192.168.1.20:8200', friendly_name: 'Salon', port: 8200 };
// The status the fake shell answers: window.__dlna when the test set it, else `initial`.
const statusFixture = (initial) => ({ compute: `return window.__dlna ?? ${JSON.stringify(initial)};` });

const SHARE = '[data-dlna-share] [data-switch]';
const SHARE_ROW = '[data-settings-row="Partager sur le réseau"]';
const ADDRESS = '[data-settings-row="En ligne"]';

/** The network page in French, opened by its address, its fields shown. */
async function networkPage({ fixtures = {}, status = STOPPED } = {}) {
	const opened = await harness.open({
		fixtures: firstStartFixtures({
			get_all_settings: { value: { language: 'fr' } },
			dlna_get_settings: { value: SETTINGS },
			dlna_status: statusFixture(status),
			...fixtures
		})
	});
	await opened.page.goto(harness.url + '/settings/network');
	await waitInPage(opened.page, () => !!document.querySelector('[data-settings-network] [data-dlna-port]'));
	// Both status reads of the opening, the start-up's and the page's, are answered: a test that
	// then changes the status is not overtaken by a late one.
	await waitInPage(opened.page, () => window.__kvFake.log.filter((e) => e.name === 'dlna_status' && e.outcome !== 'pending').length >= 2);
	return opened;
}

const named = async (opened, name) => (await opened.callLog()).filter((e) => e.name === name);
const checked = (page) => page.getAttribute(SHARE, 'aria-checked');
const settled = (page, name, count) =>
	waitInPage(page, ([n, c]) => window.__kvFake.log.filter((e) => e.name === n && e.outcome !== 'pending').length === c, [name, count]);

/** Types `text` into a field and leaves it. */
async function typeAndLeave(page, field, text) {
	await page.fill(field, text);
	await page.locator(field).blur();
}

describe('network settings page, DLNA server', () => {
	it('is linked as "Réseau & DLNA", reads the settings and then the status, and shows them', async () => {
		const opened = await networkPage({ status: RUNNING });
		const { page } = opened;
		assert.equal(await page.textContent('[data-section-title]'), 'Réseau & DLNA');
		assert.equal(await page.getAttribute('[data-section-link="network"]', 'aria-current'), 'page');
		assert.equal(await page.textContent('[data-settings-group="settings.dlna_group"] [data-group-title]'), 'Serveur DLNA');
		const log = await opened.callLog();
		const settings = log.find((e) => e.name === 'dlna_get_settings');
		assert.ok(log.some((e) => e.name === 'dlna_status' && e.start >= settings.end), 'the status is read after the settings');
		await waitInPage(page, () => document.querySelector('[data-dlna-share] [data-switch]')?.getAttribute('aria-checked') === 'true');
		assert.equal(await page.inputValue('[data-dlna-name]'), 'Salon');
		assert.equal(await page.inputValue('[data-dlna-port]'), '8200');
		assert.equal(await page.getAttribute('[data-dlna-name]', 'maxlength'), '64');
		assert.equal((await page.textContent(`${ADDRESS} [data-row-value]`)).trim(), RUNNING.url);
		assert.equal(await page.getAttribute(`${ADDRESS} [data-row-value]`, 'title'), RUNNING.url);
		// The search finds the port row by its word.
		await page.fill('[data-settings-search]', 'http');
		await waitInPage(page, () => [...document.querySelectorAll('[data-settings-row]')].filter((r) => r.offsetParent !== null).length === 1);
		assert.ok(await page.isVisible('[data-settings-row="Port HTTP"]'));
	});

	it('the switch starts or stops by the status, ignores clicks while one runs, and the address shows only while running with one', async () => {
		const opened = await networkPage({
			fixtures: {
				dlna_start: { held: true, value: RUNNING },
				dlna_stop: { held: true, value: STOPPED }
			}
		});
		const { page } = opened;
		assert.equal(await checked(page), 'false');
		assert.equal(await page.$(ADDRESS), null);
		await page.click(SHARE);
		await waitInPage(page, () => document.querySelector('[data-dlna-share]').dataset.busy === 'true');
		await page.click(SHARE);
		await page.click(`${SHARE_ROW} [data-row-title]`);
		assert.equal((await named(opened, 'dlna_start')).length, 1);
		await page.evaluate(() => window.__kvFake.release('dlna_start'));
		await waitInPage(page, () => document.querySelector('[data-dlna-share] [data-switch]').getAttribute('aria-checked') === 'true');
		assert.equal((await page.textContent(`${ADDRESS} [data-row-value]`)).trim(), RUNNING.url);

		// A click on the row stops it.
		await page.click(`${SHARE_ROW} [data-row-title]`);
		await waitInPage(page, () => document.querySelector('[data-dlna-share]').dataset.busy === 'true');
		await page.click(SHARE);
		assert.equal((await named(opened, 'dlna_stop')).length, 1);
		await page.evaluate(() => window.__kvFake.release('dlna_stop'));
		await waitInPage(page, () => document.querySelector('[data-dlna-share] [data-switch]').getAttribute('aria-checked') === 'false');
		assert.equal(await page.$(ADDRESS), null);
		assert.equal((await named(opened, 'dlna_start')).length, 1);
	});

	it('a running server without an address shows no address row', async () => {
		const { page } = await networkPage({ status: { ...RUNNING, url: null } });
		await waitInPage(page, () => document.querySelector('[data-dlna-share] [data-switch]')?.getAttribute('aria-checked') === 'true');
		assert.equal(await page.$(ADDRESS), null);
	});

	it('"Copier" writes the address and reads "Copié" for 1,500 ms', async () => {
		const { page } = await networkPage({ status: RUNNING });
		await page.waitForSelector(ADDRESS);
		await page.context().grantPermissions(['clipboard-read', 'clipboard-write'], { origin: harness.url });
		await pauseClock(page);
		assert.equal((await page.textContent('[data-dlna-copy]')).trim(), 'Copier');
		await page.click('[data-dlna-copy] button');
		await waitInPage(page, () => document.querySelector('[data-dlna-copy]').dataset.copied === 'true');
		assert.equal((await page.textContent('[data-dlna-copy]')).trim(), 'Copié');
		assert.equal(await page.evaluate(() => navigator.clipboard.readText()), RUNNING.url);
		await page.clock.runFor(1499);
		assert.equal((await page.textContent('[data-dlna-copy]')).trim(), 'Copié');
		await page.clock.runFor(1);
		await waitInPage(page, () => document.querySelector('[data-dlna-copy]').dataset.copied === 'false');
		assert.equal((await page.textContent('[data-dlna-copy]')).trim(), 'Copier');
	});

	it('the name is sent trimmed, never blank, unchanged or while a change runs, and shows the answer', async () => {
		const opened = await networkPage({
			status: RUNNING,
			fixtures: { dlna_update_settings: { held: true, value: { ...RUNNING, friendly_name: 'Salon du bas' } } }
		});
		const { page } = opened;
		await waitInPage(page, () => document.querySelector('[data-dlna-share] [data-switch]')?.getAttribute('aria-checked') === 'true');
		for (const text of ['   ', 'Salon', '  Salon ']) await typeAndLeave(page, '[data-dlna-name]', text);
		assert.equal((await named(opened, 'dlna_update_settings')).length, 0);
		await typeAndLeave(page, '[data-dlna-name]', '  Salon du bas  ');
		await typeAndLeave(page, '[data-dlna-name]', 'Cuisine');
		const sent = await named(opened, 'dlna_update_settings');
		assert.deepEqual(sent.map((e) => e.args), [{ friendlyName: 'Salon du bas' }]);
		await page.evaluate(() => window.__kvFake.release('dlna_update_settings'));
		await waitInPage(page, () => document.querySelector('[data-dlna-name]').value === 'Salon du bas');
		// Enter leaves the field, which sends it.
		await page.fill('[data-dlna-name]', 'Bureau');
		await page.press('[data-dlna-name]', 'Enter');
		await waitInPage(page, () => window.__kvFake.log.filter((e) => e.name === 'dlna_update_settings').length === 2);
		assert.deepEqual((await named(opened, 'dlna_update_settings'))[1].args, { friendlyName: 'Bureau' });
	});

	it('the port is sent only when it is a new one from 1 to 65535, and shows the answer', async () => {
		const opened = await networkPage({
			fixtures: { dlna_update_settings: { compute: `return { running: false, url: null, friendly_name: 'Salon', port: args.port };` } }
		});
		const { page } = opened;
		for (const text of ['0', '70000', '8200']) await typeAndLeave(page, '[data-dlna-port]', text);
		await page.fill('[data-dlna-port]', '');
		await page.focus('[data-dlna-port]');
		await page.keyboard.type('abc');
		await page.locator('[data-dlna-port]').blur();
		assert.equal((await named(opened, 'dlna_update_settings')).length, 0);
		await typeAndLeave(page, '[data-dlna-port]', '8300');
		await settled(page, 'dlna_update_settings', 1);
		assert.deepEqual((await named(opened, 'dlna_update_settings')).map((e) => e.args), [{ port: 8300 }]);
		assert.equal(await page.inputValue('[data-dlna-port]'), '8300');
		// 8300 is now the current port.
		await typeAndLeave(page, '[data-dlna-port]', '8300');
		assert.equal((await named(opened, 'dlna_update_settings')).length, 1);
	});

	it('a failing update keeps the typed text, is logged, and the switch follows the status read again', async () => {
		const opened = await networkPage({
			status: RUNNING,
			fixtures: { dlna_update_settings: { error: "Le port 8301 est déjà utilisé" } }
		});
		const { page } = opened;
		await waitInPage(page, () => document.querySelector('[data-dlna-share] [data-switch]')?.getAttribute('aria-checked') === 'true');
		const before = (await named(opened, 'dlna_status')).length;
		// The restart failed: the server is gone.
		await page.evaluate((s) => (window.__dlna = s), STOPPED);
		await typeAndLeave(page, '[data-dlna-port]', '8301');
		await settled(page, 'dlna_status', before + 1);
		await waitInPage(page, () => document.querySelector('[data-dlna-share] [data-switch]').getAttribute('aria-checked') === 'false');
		assert.equal(await page.$(ADDRESS), null);
		assert.equal(await page.inputValue('[data-dlna-port]'), '8301');
		assert.ok(opened.consoleLines.some((l) => l.startsWith('[dlna] port :') && l.includes('8301')), opened.consoleLines.join('\n'));

		await typeAndLeave(page, '[data-dlna-name]', 'Cuisine');
		await settled(page, 'dlna_status', before + 2);
		assert.equal(await page.inputValue('[data-dlna-name]'), 'Cuisine');
	});

	it('a failing start or stop reads the status again, and the switch shows it', async () => {
		for (const c of [
			{ command: 'dlna_start', status: STOPPED, after: RUNNING, want: 'true' },
			{ command: 'dlna_stop', status: RUNNING, after: STOPPED, want: 'false' }
		]) {
			const opened = await networkPage({ status: c.status, fixtures: { [c.command]: { error: 'échec' } } });
			const { page } = opened;
			await waitInPage(page, (w) => document.querySelector('[data-dlna-share] [data-switch]')?.getAttribute('aria-checked') === w, c.want === 'true' ? 'false' : 'true');
			await page.evaluate((s) => (window.__dlna = s), c.after);
			await page.click(SHARE);
			await waitInPage(page, (w) => document.querySelector('[data-dlna-share] [data-switch]').getAttribute('aria-checked') === w, c.want);
			assert.equal((await named(opened, c.command)).length, 1, c.command);
			assert.ok(opened.consoleLines.some((l) => l.startsWith('[dlna] serveur :')), c.command);
		}
	});
});
