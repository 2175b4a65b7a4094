// The updater in Debian's chromium with a fake shell: the banner through a whole install, an
// install refused, a dismissed update found again by the version card, the sandbox, and the
// about page without the maker's links.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { firstStartFixtures, useHarness, waitInPage } from './harness.mjs';

const harness = useHarness();

const OFFER = { version: '0.4.4', currentVersion: '0.4.3', body: 'Corrections', date: '2026-12-20T09:00:00Z' };

async function started(fixtures = {}, path = '/') {
	const opened = await harness.open({
		fixtures: firstStartFixtures({
			get_all_settings: { value: { language: 'fr' } },
			'plugin:updater|check': { value: OFFER },
			'plugin:process|restart': { value: null },
			...fixtures
		})
	});
	await opened.page.goto(harness.url + path);
	await waitInPage(opened.page, () => document.getElementById('demarrage') === null && !!document.querySelector('[data-frame]'));
	return opened;
}

const banner = (page) => page.getAttribute('[data-updater-banner]', 'data-updater-banner');
const bannerIs = (page, kind) => waitInPage(page, (k) => document.querySelector('[data-updater-banner]')?.dataset.updaterBanner === k, kind);
const text = async (page, selector) => (await page.textContent(selector)).replace(/\s+/g, ' ').trim();
const navigate = (page, path) => page.evaluate((p) => void window.__kvAutomation.navigate(p), path);

/** Sends one message of the install's channel. */
const send = (page, index, message) =>
	page.evaluate(
		([i, m]) => {
			const call = window.__kvFake.log.find((e) => e.name === 'plugin:updater|download_and_install');
			window.__kvFake.emit(`channel:${call.args.onEvent}`, { index: i, message: m });
		},
		[index, message]
	);

describe('updater banner', () => {
	it('offers the update, follows the download in order and restarts once installed', async () => {
		const { page, callLog } = await started({ 'plugin:updater|download_and_install': { held: true } });
		await bannerIs(page, 'available');
		assert.equal(await text(page, '[data-updater-title]'), 'Mise à jour disponible — v0.4.4');
		assert.equal(await page.getAttribute('[data-updater-banner]', 'aria-live'), 'polite');
		await page.click('[data-updater-install]');
		await bannerIs(page, 'downloading');
		assert.equal(await text(page, '[data-updater-title]'), 'Téléchargement v0.4.4');
		assert.equal(await text(page, '[data-updater-progress]'), '0');
		await waitInPage(page, () => window.__kvFake.log.some((e) => e.name === 'plugin:updater|download_and_install'));
		// Messages that come early wait for those before them.
		await send(page, 1, { event: 'Progress', data: { chunkLength: 512 * 1024 } });
		await send(page, 0, { event: 'Started', data: { contentLength: 2 * 1024 * 1024 } });
		await waitInPage(page, () => document.querySelector('[data-updater-bar]')?.dataset.updaterBar === '25');
		assert.match(await page.textContent('[data-updater-progress]'), /^512 Ko \/ 2,0 Mo · 25[\u00a0\u202f]%$/);
		await send(page, 2, { event: 'Finished' });
		await bannerIs(page, 'installing');
		assert.equal(await text(page, '[data-updater-title]'), 'Installation en cours…');
		await page.evaluate(() => window.__kvFake.release('plugin:updater|download_and_install'));
		await bannerIs(page, 'ready');
		assert.equal(await text(page, '[data-updater-title]'), 'v0.4.4 installée, redémarrage…');
		await waitInPage(page, () => window.__kvFake.log.some((e) => e.name === 'plugin:process|restart'));
		assert.equal((await callLog()).filter((e) => e.name === 'plugin:updater|check').length, 1);
	});

	it('a refused install shows why; dismissed, the version card finds the update again', async () => {
		const { page } = await started({ 'plugin:updater|download_and_install': { error: 'mise à jour refusée : signature invalide' } });
		await bannerIs(page, 'available');
		await page.click('[data-updater-install]');
		await bannerIs(page, 'error');
		assert.equal(await text(page, '[data-updater-title]'), 'Mise à jour échouée');
		assert.equal(await text(page, '[data-updater-message]'), 'mise à jour refusée : signature invalide');
		await page.click('[data-updater-dismiss]');
		await waitInPage(page, () => !document.querySelector('[data-updater-banner]'));
		await navigate(page, '/settings/general');
		await waitInPage(page, () => !!document.querySelector('[data-update-button]'));
		assert.equal(await text(page, '[data-update-button]'), 'Vérifier');
		await page.click('[data-update-button]');
		await bannerIs(page, 'available');
		await waitInPage(page, () => document.querySelector('[data-update-button]')?.textContent.trim() === 'Installer');
		assert.equal(await text(page, '[data-update-status]'), 'Version 0.4.4 disponible');
		await page.click('[data-updater-later]');
		await waitInPage(page, () => !document.querySelector('[data-updater-banner]'));
		await waitInPage(page, () => document.querySelector('[data-update-button]')?.textContent.trim() === 'Vérifier');
	});
});

describe('about page', () => {
	it('shows the version and the update button, and hides the empty links', async () => {
		const { page } = await started({}, '/settings/about');
		await waitInPage(page, () => !!document.querySelector('[data-about-header]'));
		assert.equal(await text(page, '[data-about-product]'), 'Kalvestra');
		assert.equal(await text(page, '[data-about-version]'), 'v0.4.3');
		// The support card and the maker's link need addresses this build does not have.
		assert.equal(await page.$('[data-support-links]'), null);
		assert.equal(await page.$('[data-about-maker-link]'), null);
		assert.deepEqual(await page.$$eval('[data-stack-category]', (els) => els.map((e) => e.textContent.trim())), ['Application', 'Interface', 'Moteur', 'Audio']);
		assert.ok(/^Svelte\s+\d+\.\d+\.\d+$/.test(await text(page, '[data-stack-entry="Svelte"]')));
		await bannerIs(page, 'available');
		await waitInPage(page, () => document.querySelector('[data-about-update]')?.textContent.trim() === 'Installer');
		assert.equal(await text(page, '[data-about-status]'), 'Version 0.4.4 disponible');
		await page.click('[data-updater-later]');
		await waitInPage(page, () => document.querySelector('[data-about-update]')?.textContent.trim() === 'Vérifier les mises à jour');
	});

	it('inside a sandbox reads the Flatpak text, offers no button and never checks', async () => {
		const opened = await harness.open({
			fixtures: firstStartFixtures({
				get_all_settings: { value: { language: 'fr' } },
				get_platform_features: { value: { flatpak: true, exclusive: false } },
				set_autostart_portal: { value: null },
				'plugin:updater|check': { value: OFFER }
			})
		});
		const { page } = opened;
		// A fake clock that follows real time until it is run ahead.
		await page.clock.install();
		await page.goto(harness.url + '/settings/about');
		await waitInPage(page, () => document.querySelector('[data-about-status]')?.textContent.trim() === 'Mises à jour par Flathub');
		await page.clock.runFor(700_000);
		assert.equal(await page.$('[data-about-update]'), null);
		assert.equal(await page.$('[data-updater-banner]'), null);
		assert.equal((await opened.callLog()).filter((e) => e.name === 'plugin:updater|check').length, 0);
	});
});
