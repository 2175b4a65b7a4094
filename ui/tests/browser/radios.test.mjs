// The radios page in Debian's chromium with a fake shell: the disabled state, opening a stream
// address and searching, popular stations by genre, the star, the stream choices of the card
// menu, and the titles heard on air.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { firstStartFixtures, pauseClock, useHarness, waitInPage } from './harness.mjs';

const harness = useHarness();

const station = (name, extra = {}) => ({
	uuid: `uuid-${name}`,
	name,
	stream_url: `http://stream.example/${encodeURIComponent(name)}.mp3`,
	homepage: null,
	favicon: null,
	country_code: 'FR',
	tags: ['pop'],
	codec: 'MP3',
	bitrate: 128,
	reduced_quality: false,
	variants: [],
	...extra
});
const stations = (n, prefix) => Array.from({ length: n }, (_, i) => station(`${prefix} ${i + 1}`));
const saved = (id, name, extra = {}) => {
	const { favicon: _f, tags: _t, variants: _v, ...rest } = station(name);
	return { id, ...rest, favicon_url: null, logo_path: null, tags: 'pop', position: id, last_played_at: null, created_at: '2026-12-01 08:00:00', ...extra };
};
const heard = (n) => Array.from({ length: n }, (_, i) => ({ id: i + 1, title: `Titre ${i + 1}`, station: 'Radio Test', stream_url: 'http://stream.example/t.mp3', logo_path: null, played_at: '2026-12-29 07:00:00' }));

/** /radios in French with radios on (unless `on` is false). */
async function radiosPage({ on = true, settings = {}, fixtures = {}, wait = '[data-radios-page]' } = {}) {
	const opened = await harness.open({
		fixtures: firstStartFixtures({
			get_all_settings: { value: { language: 'fr', radios: on ? 'true' : 'false', ...settings } },
			get_radios: { value: [] },
			get_radio_recent: { value: [] },
			get_radio_titles: { value: [] },
			radio_top: { value: stations(6, 'Top') },
			radio_variants: { value: [] },
			...fixtures
		})
	});
	await opened.page.goto(harness.url + '/radios');
	await opened.page.waitForSelector(wait);
	return opened;
}

const named = async (opened, name) => (await opened.callLog()).filter((e) => e.name === name);
const lastToast = (page) => waitInPage(page, () => document.querySelector('[data-toast]')).then(() => page.evaluate(() => [...document.querySelectorAll('[data-toast]')].at(-1).textContent));
const count = (page, selector, n) => waitInPage(page, ([s, k]) => document.querySelectorAll(s).length === k, [selector, n]);

describe('radios page, switched off', () => {
	it('shows the message and the link and calls no radio command', async () => {
		const opened = await radiosPage({ on: false, wait: '[data-online-disabled]' });
		const { page } = opened;
		assert.equal(await page.textContent('[data-online-disabled-message]'), 'Les radios sont désactivées.');
		assert.equal(await page.textContent('[data-online-disabled-link]'), 'Les activer dans les réglages');
		assert.equal(await page.getAttribute('[data-online-disabled-link]', 'href'), '/settings/online');
		assert.deepEqual((await opened.callLog()).filter((e) => /radio/.test(e.name)).map((e) => e.name), []);
	});
});

describe('radios page', () => {
	it('opens a playlist address as one station; a term ignores country and genre; failures say which', async () => {
		const opened = await radiosPage({
			settings: { radio_country: 'BE' },
			fixtures: {
				radio_resolve: { by: 'url', answers: { 'http://stream.example/live.m3u': { value: station('Résolue') }, 'http://bad.example/x.pls': { error: 'aucun flux' } } },
				radio_search: { sequence: [{ value: stations(3, 'Trouvée') }, { error: 'annuaire injoignable' }] }
			}
		});
		const { page } = opened;
		await page.fill('[data-search-input]', 'http://stream.example/live.m3u');
		assert.equal((await page.textContent('[data-search-submit]')).trim(), 'Ouvrir');
		await page.press('[data-search-input]', 'Enter');
		await count(page, '[data-radio-results] [data-station-card]', 1);
		assert.equal(await page.textContent('[data-radio-results] [data-card-title]'), 'Résolue');

		await page.click('[data-results-clear]');
		await page.waitForSelector('[data-radio-popular="ready"]');
		await page.click('[data-genre="jazz"]');
		await waitInPage(page, () => window.__kvFake.log.some((e) => e.name === 'radio_top' && e.args.tag === 'jazz' && e.args.country === 'BE'));
		await page.fill('[data-search-input]', 'fip');
		assert.equal((await page.textContent('[data-search-submit]')).trim(), 'Rechercher');
		await page.press('[data-search-input]', 'Enter');
		await count(page, '[data-radio-results] [data-station-card]', 3);
		assert.deepEqual((await named(opened, 'radio_search')).map((e) => e.args), [{ term: 'fip', country: null, tag: null }]);

		await page.fill('[data-search-input]', 'fip 2');
		await page.press('[data-search-input]', 'Enter');
		assert.match(await lastToast(page), /Recherche impossible.*annuaire injoignable/);
		await page.fill('[data-search-input]', 'http://bad.example/x.pls');
		await page.press('[data-search-input]', 'Enter');
		await waitInPage(page, () => [...document.querySelectorAll('[data-toast]')].some((t) => /Adresse de radio illisible.*aucun flux/.test(t.textContent)));
	});

	it('shows only the last genre asked, 18 numbered with the rest behind a button, and says when there is none', async () => {
		const opened = await radiosPage({
			fixtures: {
				radio_top: {
					by: 'tag',
					answers: { null: { value: stations(20, 'Top') }, news: { held: true, value: stations(3, 'Info') }, rock: { value: stations(5, 'Rock') }, classical: { value: [] } }
				}
			}
		});
		const { page } = opened;
		await count(page, '[data-popular-grid] [data-station-card]', 18);
		assert.equal((await page.textContent('[data-popular-more]')).trim(), 'Afficher 2 de plus');
		await page.click('[data-popular-more]');
		await count(page, '[data-popular-grid] [data-station-card]', 20);
		assert.equal(await page.textContent('[data-popular-grid] [data-station-card]:last-child [data-rank]'), '20');

		await page.click('[data-genre="news"]');
		await count(page, '[data-popular-placeholder]', 6);
		await page.click('[data-genre="rock"]');
		await count(page, '[data-popular-grid] [data-station-card]', 5);
		await page.evaluate(() => window.__kvFake.release('radio_top'));
		await waitInPage(page, () => window.__kvFake.log.filter((e) => e.name === 'radio_top').every((e) => e.outcome === 'ok'));
		assert.equal(await page.textContent('[data-popular-grid] [data-card-title]'), 'Rock 1');
		assert.equal(await page.$('[data-popular-more]'), null);

		await page.click('[data-genre="classical"]');
		await page.waitForSelector('[data-radio-popular="ready"] [data-no-results]');
		assert.equal(await page.textContent('[data-radio-popular] [data-no-results]'), 'Aucune radio trouvée.');
	});

	it('keeps the star disabled while its call runs, then counts the station in the sidebar', async () => {
		const opened = await radiosPage({ fixtures: { radio_add: { held: true, value: saved(7, 'Top 1') } } });
		const { page } = opened;
		const star = '[data-popular-grid] [data-station-card]:first-child [data-card-star]';
		await page.waitForSelector(star);
		await page.click(star, { force: true });
		await waitInPage(page, (s) => document.querySelector(s).disabled && document.querySelector(s).dataset.cardStar === 'busy', star);
		await page.evaluate(() => window.__kvFake.release('radio_add'));
		await waitInPage(page, (s) => document.querySelector(s).getAttribute('aria-pressed') === 'true', star);
		assert.equal((await named(opened, 'radio_add')).length, 1);
		await waitInPage(page, () => [...document.querySelectorAll('[data-sidebar-row]')].some((r) => r.textContent.includes('1 radio favorite')));
		await page.waitForSelector('[data-carousel="my-radios"] [data-station-card]');
	});

	it('asks the variants when the menu opens; a variant of a saved station is recorded, then played', async () => {
		const variants = [
			{ stream_url: 'http://stream.example/fip-hd.aac', codec: 'AAC', bitrate: 192, reduced_quality: false },
			{ stream_url: 'http://stream.example/fip-lo.aac', codec: 'AAC', bitrate: 32, reduced_quality: true }
		];
		const opened = await radiosPage({
			fixtures: {
				get_radios: { value: [saved(1, 'FIP', { homepage: 'javascript:alert(1)' })] },
				radio_variants: { value: variants },
				radio_set_stream: { value: null },
				radio_play: { value: null },
				radio_status: { value: null }
			}
		});
		const { page } = opened;
		await page.click('[data-carousel="my-radios"] [data-station-card]', { button: 'right' });
		await page.waitForSelector('[data-station-menu] [data-menu-variant]');
		assert.deepEqual((await named(opened, 'radio_variants')).map((e) => e.args), [{ name: 'FIP', country: 'FR' }]);
		assert.equal(await page.locator('[data-station-menu] [data-menu-variant]').count(), 2);
		assert.match(await page.textContent('[data-menu-variant="http://stream.example/fip-lo.aac"]'), /AAC · 32 kbit\/s\s*étouffé/);
		assert.equal(await page.getAttribute('[data-menu-variant="http://stream.example/fip-hd.aac"]', 'aria-checked'), 'false');
		// Not an http(s) home page: no website entry.
		assert.equal(await page.$('[data-station-menu] [data-menu-website]'), null);

		await page.click('[data-menu-variant="http://stream.example/fip-lo.aac"]');
		await waitInPage(page, () => window.__kvFake.log.some((e) => e.name === 'radio_play'));
		const log = await opened.callLog();
		const [set, play] = [log.findIndex((e) => e.name === 'radio_set_stream'), log.findIndex((e) => e.name === 'radio_play')];
		assert.ok(set >= 0 && set < play);
		assert.deepEqual(log[set].args, { radioId: 1, variant: variants[1] });
		assert.deepEqual({ ...log[play].args, station: undefined }, { profilId: 1, radioId: 1, station: undefined });
		assert.equal(log[play].args.station.stream_url, 'http://stream.example/fip-lo.aac');
		assert.equal(log[play].args.station.reduced_quality, true);
		assert.equal('variants' in log[play].args.station, false);
	});

	it('lists 12 titles with a toggle at 13, checks a copied title for 1,500 ms, and clears', async () => {
		const opened = await radiosPage({ fixtures: { get_radio_titles: { sequence: [{ value: heard(13) }, { value: heard(12) }] }, clear_radio_titles: { value: null } } });
		const { page } = opened;
		await count(page, '[data-radio-titles] [data-title-row]', 12);
		assert.equal((await page.textContent('[data-titles-toggle]')).trim(), 'Afficher 1 de plus');
		await page.click('[data-titles-toggle]');
		await count(page, '[data-radio-titles] [data-title-row]', 13);
		assert.equal((await page.textContent('[data-titles-toggle]')).trim(), 'Afficher moins');

		// A new title for another profile changes nothing; for this one the list is read again.
		await page.evaluate(() => window.__kvFake.emit('radio-titles-updated', 2));
		await page.evaluate(() => window.__kvFake.emit('radio-titles-updated', 1));
		await count(page, '[data-radio-titles] [data-title-row]', 12);
		assert.equal((await named(opened, 'get_radio_titles')).length, 2);
		assert.equal(await page.$('[data-titles-toggle]'), null);

		await page.context().grantPermissions(['clipboard-read', 'clipboard-write'], { origin: harness.url });
		await pauseClock(page);
		const copy = '[data-title-row="3"] [data-title-copy]';
		await page.click(copy);
		await waitInPage(page, (s) => document.querySelector(s).dataset.titleCopy === 'done', copy);
		assert.equal(await page.evaluate(() => navigator.clipboard.readText()), 'Titre 3');
		await page.clock.runFor(1499);
		assert.equal(await page.getAttribute(copy, 'data-title-copy'), 'done');
		await page.clock.runFor(1);
		await waitInPage(page, (s) => document.querySelector(s).dataset.titleCopy === 'idle', copy);

		// The fake shell answers on the page's timers.
		await page.clock.resume();

		await page.click('[data-titles-clear]');
		await waitInPage(page, () => document.querySelector('[data-radio-titles]') === null);
		assert.deepEqual((await named(opened, 'clear_radio_titles')).map((e) => e.args), [{ profilId: 1 }]);
	});
});

// player bar
