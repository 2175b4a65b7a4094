// The news, the support prompt and the feedback page in Debian's chromium with a fake shell and
// the page's fake clock, so their delays are stepped, not waited for.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { firstStartFixtures, useHarness, waitInPage } from './harness.mjs';

const harness = useHarness();

const LIBRARY = {
	id: 1,
	profil_id: 1,
	name: 'Maison',
	description: null,
	cover: null,
	position: 0,
	total_tracks: 10,
	total_albums: 2,
	total_artists: 3,
	is_default: true,
	created_at: '2026-01-01 10:00:00',
	updated_at: null,
	server_id: null,
	server_name: null
};

/**
 * A started page on a fake clock that follows real time until run ahead; the libraries' answer
 * is held until `before` ran, so the news' delay starts after it.
 */
async function started({ libraries = [LIBRARY], storage = {}, settings = {}, fixtures = {}, path = '/', before = null, ready = '[data-whats-new-button]' } = {}) {
	const opened = await harness.open({
		news: true,
		fixtures: firstStartFixtures({
			get_all_settings: { value: { language: 'fr', ...settings } },
			get_libraries: { value: libraries, held: true },
			get_library: { value: LIBRARY },
			...fixtures
		})
	});
	const { page } = opened;
	await page.addInitScript((s) => Object.entries(s).forEach(([k, v]) => localStorage.setItem(k, v)), storage);
	await page.clock.install();
	await page.goto(harness.url + path);
	await waitInPage(page, () => !!document.querySelector('[data-frame]') && window.__kvFake.log.some((e) => e.name === 'get_libraries'));
	if (before) await page.evaluate(before);
	await page.evaluate(() => window.__kvFake.release('get_libraries'));
	await waitInPage(page, (selector) => !!document.querySelector(selector), ready);
	return opened;
}

const newsShown = (page) => page.evaluate(() => !!document.querySelector('[data-whats-new]'));
const index = async (page) => Number(await page.getAttribute('[data-whats-new]', 'data-index'));
const stored = (page, key) => page.evaluate((k) => localStorage.getItem(k), key);

describe('news', () => {
	it('open by themselves with a library only, not over a dialog or the mini player', async () => {
		const cases = [
			['library', {}, null, true],
			['no library', { libraries: [] }, null, false],
			['hidden', { storage: { 'kv-whatsnew-hidden': '0.4.3' } }, null, false],
			['dialog', {}, () => window.__kvAutomation.popinStore.open('Autre', window.__kvAutomation.components.ConfirmDialog, { message: 'Continuer ?' }), false],
			['mini player', { ready: '[data-mini-player]' }, () => window.__kvAutomation.compact.miniPlayerActive.set(true), false]
		];
		for (const [name, options, before, opens] of cases) {
			const { page } = await started({ ...options, before });
			if (opens) await page.waitForSelector('[data-whats-new]');
			else await page.clock.runFor(3_000);
			assert.equal(await newsShown(page), opens, name);
			assert.equal(await stored(page, 'kv-whatsnew-viewed'), opens ? '0.4.3' : null, name);
			await page.close();
		}
	});

	it('"Essayer" closes the news and goes to the slide\'s page, or sets what it needs first', async () => {
		const cases = [
			['podcasts', {}, '/settings/online', null],
			['podcasts', { podcasts: 'true' }, '/podcasts', null],
			['artist_split', {}, '/settings/storage', null],
			['composers', {}, '/library/1/artists', { key: 'artists_tab', value: 'composers' }]
		];
		for (const [slide, settings, lands, setting] of cases) {
			const opened = await started({ libraries: [LIBRARY], settings, storage: { 'kv-whatsnew-hidden': '0.4.3' } });
			const { page } = opened;
			await page.click('[data-whats-new-button]');
			const at = await page.$eval(`[data-slide="${slide}"]`, (e) => [...e.parentElement.children].indexOf(e));
			await page.click(`[data-dot="${at}"]`);
			await waitInPage(page, (s) => document.querySelector(`[data-slide="${s}"]`)?.dataset.current === 'true', slide);
			await page.click(`[data-slide="${slide}"] [data-whats-new-try]`);
			await waitInPage(page, (p) => location.pathname === p && !document.querySelector('[data-whats-new]'), lands);
			const sets = (await opened.callLog()).filter((e) => e.name === 'set_setting').map((e) => e.args);
			if (setting) assert.ok(sets.some((a) => a.key === setting.key && a.value === setting.value), `${slide}: ${JSON.stringify(sets)}`);
			await page.close();
		}
	});

	it('carousel: the dot until viewed, arrows and dots kept in range, the hide box and the last button', async () => {
		const { page } = await started({ libraries: [] });
		await page.waitForSelector('[data-whats-new-dot]');
		await page.click('[data-whats-new-button]');
		await page.waitForSelector('[data-whats-new]');
		assert.equal(await page.$('[data-whats-new-dot]'), null);
		assert.equal(await stored(page, 'kv-whatsnew-viewed'), '0.4.3');
		assert.equal((await page.textContent('[data-kicker]')).trim(), 'Nouveautés 0.4.3');
		assert.equal(await page.$('[data-whats-new-prev]'), null);
		await page.keyboard.press('ArrowLeft');
		assert.equal(await index(page), 0);
		await page.click('[data-dot="3"]');
		await waitInPage(page, () => document.querySelector('[data-whats-new]').dataset.index === '3');
		assert.equal((await page.textContent('[data-kicker]')).trim(), 'Depuis la 0.4.0');
		assert.equal(await page.getAttribute('[data-slide="servers"]', 'aria-hidden'), 'false');
		assert.equal(await page.getAttribute('[data-slide="artist_split"]', 'aria-hidden'), 'true');
		for (let i = 0; i < 12; i++) await page.keyboard.press('ArrowRight');
		assert.equal(await index(page), 9);
		assert.equal(await page.$('[data-whats-new-next]'), null);
		await page.check('[data-whats-new-hide]');
		assert.equal(await stored(page, 'kv-whatsnew-hidden'), '0.4.3');
		await page.click('[data-whats-new-done]');
		await waitInPage(page, () => !document.querySelector('[data-whats-new]'));
	});
});

describe('support prompt', () => {
	const prompt = (page) => page.evaluate(() => !!document.querySelector('[data-support-prompt]'));

	it('after an update: shown at 8 s, "Plus tard" stores the version; a fresh install stores it and is not asked', async () => {
		const fresh = await started({ libraries: [] });
		await fresh.page.clock.runFor(60_000);
		assert.equal(await prompt(fresh.page), false);
		assert.equal(await stored(fresh.page, 'kv-support-version'), '0.4.3');
		await fresh.page.close();

		const { page } = await started({ libraries: [], storage: { 'kv-support-version': '0.4.2' } });
		await page.clock.runFor(8_500);
		await page.waitForSelector('[data-support-prompt]');
		assert.equal((await page.textContent('[data-support-prompt] #kv-support-title')).trim(), 'Merci d’utiliser Kalvestra 0.4.3\u00a0!');
		await page.click('[data-support-later]');
		await waitInPage(page, () => !document.querySelector('[data-support-prompt]'));
		assert.equal(await stored(page, 'kv-support-version'), '0.4.3');
	});

	it('hidden while the news are open, back 30 s after they close', async () => {
		const { page } = await started({ storage: { 'kv-support-version': '0.4.2' } });
		await page.waitForSelector('[data-whats-new]');
		await page.clock.runFor(20_000);
		assert.equal(await prompt(page), false);
		await page.click('[data-whats-new-close]');
		await waitInPage(page, () => !document.querySelector('[data-whats-new]'));
		await page.clock.runFor(25_000);
		assert.equal(await prompt(page), false);
		await page.clock.runFor(6_000);
		await page.waitForSelector('[data-support-prompt]');
		await page.click('[data-support-never]');
		assert.equal(await stored(page, 'kv-support-never'), '1');
	});
});

describe('feedback page', () => {
	it("shows its title, way back and introduction; the mail card only with the build's address", async () => {
		const { page } = await started({ libraries: [], path: '/feedback' });
		await page.waitForSelector('[data-feedback-intro]');
		assert.equal((await page.textContent('[data-feedback-page] h1')).trim(), 'Feedback');
		assert.equal(await page.getAttribute('[data-feedback-back]', 'aria-label'), 'Retour');
		const mail = await page.$('[data-feedback-mail]');
		if (mail) assert.match(await mail.getAttribute('href'), /^mailto:[^\s@<>]+@[^\s@<>]+$/);
	});
});
