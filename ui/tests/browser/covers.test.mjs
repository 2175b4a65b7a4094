// Covers, the star rating and composer links in Debian's chromium with a fake shell, shown
// through the page's automation object before any page uses them.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { firstStartFixtures, useHarness, waitInPage } from './harness.mjs';

const harness = useHarness();

/** A started page in French with the interface shown; `settings` are the stored ones. */
async function readyPage({ settings = {}, fixtures = {} } = {}) {
	const opened = await harness.open({
		fixtures: firstStartFixtures({ get_all_settings: { value: { language: 'fr', ...settings } }, ...fixtures })
	});
	await opened.page.goto(harness.url + '/');
	await waitInPage(opened.page, () => document.getElementById('demarrage') === null && !!window.__kvAutomation);
	return opened;
}

const calls = async (opened, name) => (await opened.callLog()).filter((e) => e.name === name);

/**
 * Mounts `name` with `props` inside a row of the page area that counts the clicks and
 * double-clicks reaching it, in session storage (it outlives a navigation that reloads).
 */
const mountInRow = (page, name, props) =>
	page.evaluate(
		([name, props]) => {
			const count = (kind) => {
				const hits = JSON.parse(sessionStorage.getItem('kv-row'));
				hits[kind]++;
				sessionStorage.setItem('kv-row', JSON.stringify(hits));
			};
			sessionStorage.setItem('kv-row', JSON.stringify({ click: 0, dblclick: 0 }));
			const row = document.createElement('div');
			row.dataset.testRow = '';
			row.addEventListener('click', () => count('click'));
			row.addEventListener('dblclick', () => count('dblclick'));
			document.querySelector('main[data-page-area]').prepend(row);
			window.__kvAutomation.mount(name, props, row);
		},
		[name, props]
	);

const rowHits = (page) => page.evaluate(() => JSON.parse(sessionStorage.getItem('kv-row')));
const stars = (page) => page.$$eval('[data-star]', (els) => els.map((e) => e.dataset.starState));
const shownRating = (page) => page.getAttribute('[data-star-rating]', 'data-rating');

describe('star rating', () => {
	it('sends half values, clears on the current one, and puts the old stars back on failure', async () => {
		const failure = { error: 'Failed to update rating: disk I/O error', held: true };
		const opened = await readyPage({
			fixtures: { set_track_rating: { sequence: [{ value: null }, { value: null }, { value: null }, failure] } }
		});
		const { page } = opened;
		await mountInRow(page, 'StarRating', { trackId: 'abc', value: 2 });
		assert.deepEqual(await stars(page), ['full', 'full', 'empty', 'empty', 'empty']);
		assert.equal(await page.getAttribute('[data-star-zone="3.5"]', 'aria-label'), '3 étoiles et demie');
		assert.equal(await page.getAttribute('[data-star-zone="0.5"]', 'aria-label'), 'Une demi-étoile');

		// Hovering previews; leaving the stars ends the preview.
		await page.hover('[data-star-zone="4.5"]');
		assert.deepEqual(await stars(page), ['full', 'full', 'full', 'full', 'half']);
		await page.mouse.move(5, 5);
		assert.deepEqual(await stars(page), ['full', 'full', 'empty', 'empty', 'empty']);

		await page.click('[data-star-zone="3.5"]');
		await waitInPage(page, () => document.querySelector('[data-star-rating]').dataset.rating === '3.5');
		await page.mouse.move(5, 5);
		assert.deepEqual(await stars(page), ['full', 'full', 'full', 'half', 'empty']);
		await page.click('[data-star-zone="3.5"]');
		await waitInPage(page, () => document.querySelector('[data-star-rating]').dataset.rating === '');
		await page.click('[data-star-zone="5"]');
		await waitInPage(page, async () => (window.__kvFake.log.filter((e) => e.name === 'set_track_rating' && e.outcome === 'ok').length === 3));
		assert.equal(await shownRating(page), '5');

		// The failing call: the new value shows at once, the old one comes back with the answer.
		await page.click('[data-star-zone="1"]');
		assert.equal(await shownRating(page), '1');
		await page.evaluate(() => window.__kvFake.release('set_track_rating'));
		await waitInPage(page, () => document.querySelector('[data-star-rating]').dataset.rating === '5');
		await page.mouse.move(5, 5);
		assert.deepEqual(await stars(page), ['full', 'full', 'full', 'full', 'full']);

		assert.deepEqual(
			(await calls(opened, 'set_track_rating')).map((e) => e.args),
			[
				{ trackId: 'abc', rating: 3.5 },
				{ trackId: 'abc', rating: null },
				{ trackId: 'abc', rating: 5 },
				{ trackId: 'abc', rating: 1 }
			]
		);
		// Neither clicks nor double-clicks on the stars reach the row underneath.
		await page.dblclick('[data-star-zone="2"]');
		await waitInPage(page, () => window.__kvFake.log.filter((e) => e.name === 'set_track_rating').length >= 6);
		assert.deepEqual(await rowHits(page), { click: 0, dblclick: 0 });
	});

	it('rates from the keyboard with the arrows and by a click on either half of a star', async () => {
		const opened = await readyPage({ fixtures: { set_track_rating: { value: null } } });
		const { page } = opened;
		await mountInRow(page, 'StarRating', { trackId: 'abc', value: 2 });
		const sent = async () => (await calls(opened, 'set_track_rating')).map((e) => e.args.rating);
		const focusedZone = () => page.evaluate(() => document.activeElement?.dataset.starZone ?? null);
		// One zone is reached with Tab: the current value's.
		assert.deepEqual(await page.$$eval('[data-star-zone][tabindex="0"]', (els) => els.map((e) => e.dataset.starZone)), ['2']);
		await page.focus('[data-star-zone="2"]');
		await page.keyboard.press('ArrowRight');
		assert.equal(await focusedZone(), '2.5');
		assert.deepEqual(await stars(page), ['full', 'full', 'half', 'empty', 'empty']);
		await page.keyboard.press('Enter');
		await waitInPage(page, () => document.querySelector('[data-star-rating]').dataset.rating === '2.5');
		for (const key of ['ArrowLeft', 'ArrowLeft', ' ']) await page.keyboard.press(key);
		await waitInPage(page, () => document.querySelector('[data-star-rating]').dataset.rating === '1.5');
		await page.keyboard.press('End');
		assert.equal(await focusedZone(), '5');
		await page.keyboard.press('ArrowRight');
		assert.equal(await focusedZone(), '5');
		await page.keyboard.press('Home');
		assert.equal(await focusedZone(), '0.5');

		// The pointer on the left or the right half of the fourth star.
		const box = await (await page.$('[data-star="4"]')).boundingBox();
		await page.mouse.click(box.x + box.width * 0.25, box.y + box.height / 2);
		await waitInPage(page, () => document.querySelector('[data-star-rating]').dataset.rating === '3.5');
		await page.mouse.click(box.x + box.width * 0.75, box.y + box.height / 2);
		await waitInPage(page, () => document.querySelector('[data-star-rating]').dataset.rating === '4');
		await waitInPage(page, async () => window.__kvFake.log.filter((e) => e.name === 'set_track_rating' && e.outcome === 'ok').length === 4);
		assert.deepEqual(await sent(), [2.5, 1.5, 3.5, 4]);
		assert.deepEqual(await rowHits(page), { click: 0, dblclick: 0 });
	});

	it('does nothing read-only or without a track', async () => {
		const opened = await readyPage({ fixtures: { set_track_rating: { value: null } } });
		const { page } = opened;
		await mountInRow(page, 'StarRating', { trackId: null, value: 3.5 });
		assert.deepEqual(await stars(page), ['full', 'full', 'full', 'half', 'empty']);
		await page.click('[data-star-zone="1"]');
		await page.evaluate(() => window.__kvAutomation.mount('StarRating', { trackId: 'x', value: 1, readonly: true }));
		assert.equal(await page.$$eval('[data-star-rating]', (els) => els[1].querySelectorAll('[data-star-zone]').length), 0);
		assert.equal(await shownRating(page), '3.5');
		assert.deepEqual(await calls(opened, 'set_track_rating'), []);
		assert.deepEqual(await rowHits(page), { click: 0, dblclick: 0 });
	});
});

const LIBRARY_3 = {
	id: 3,
	profil_id: 1,
	name: 'Maison',
	description: null,
	cover: null,
	position: 1,
	total_tracks: 0,
	total_albums: 0,
	total_artists: 0,
	is_default: true,
	created_at: '2026-01-01 10:00:00',
	updated_at: null,
	server_id: null,
	server_name: null
};

describe('composer links', () => {
	it('link each composer, keep clicks from the row, and follow the rules after an artist check', async () => {
		const opened = await readyPage({
			fixtures: {
				// Library 3 exists, so its layout keeps the composer page the link leads to.
				get_library: { value: LIBRARY_3 },
				composer_split_config: {
					sequence: [{ value: { junk: ['various'], rules: {} } }, { value: { junk: ['various'], rules: { 'a;b/a': ['Zoé'] } } }]
				}
			}
		});
		const { page } = opened;
		const listening = await page.evaluate(() => window.__kvFake.listenerCount('artist-check-done'));
		await mountInRow(page, 'ComposerLinks', { raw: 'A;B/a', libraryId: 3 });
		await page.evaluate(() => window.__kvAutomation.mount('ComposerLinks', { raw: 'Various', libraryId: 3 }));
		await waitInPage(page, () => (window.__kvFake.log.filter((e) => e.name === 'composer_split_config' && e.outcome === 'ok').length === 1));
		const links = () => page.$$eval('[data-test-row] [data-composer-link]', (els) => els.map((e) => [e.textContent, e.getAttribute('href')]));
		assert.deepEqual(await links(), [
			['A', '/library/3/composers/A'],
			['B', '/library/3/composers/B']
		]);
		assert.equal(await page.textContent('[data-test-row] [data-composer-links]'), 'A, B');
		// The junk credit: plain text, no link.
		const junk = await page.$$eval('[data-composer-links]', (els) => els.map((e) => [e.textContent, e.querySelectorAll('a').length]));
		assert.deepEqual(junk.at(-1), ['Various', 0]);
		assert.equal((await calls(opened, 'composer_split_config')).length, 1);

		// The rules' store subscribes once its first load has started: the event goes out after that.
		await waitInPage(page, (n) => window.__kvFake.listenerCount('artist-check-done') > n, listening);
		await page.evaluate(() => window.__kvFake.emit('artist-check-done', { run_id: 'r1', error: null }));
		await waitInPage(page, () => document.querySelector('[data-test-row] [data-composer-link]')?.textContent === 'Zoé');
		assert.equal((await calls(opened, 'composer_split_config')).length, 2);
		assert.deepEqual(await links(), [['Zoé', '/library/3/composers/Zo%C3%A9']]);

		await page.evaluate(() =>
			document.querySelector('[data-composer-link="Zoé"]').dispatchEvent(new MouseEvent('dblclick', { bubbles: true }))
		);
		await page.click('[data-composer-link="Zoé"]');
		await waitInPage(page, () => location.pathname === '/library/3/composers/Zo%C3%A9');
		assert.deepEqual(await rowHits(page), { click: 0, dblclick: 0 });
	});
});

describe('covers', () => {
	it('resolve only the covers within 600 px of the page area while a tall list scrolls', async () => {
		const opened = await readyPage({ fixtures: { resolve_cover_thumbnail: { value: '/nowhere/none.jpg' } } });
		const { page } = opened;
		await page.evaluate(() => {
			const list = document.createElement('div');
			list.dataset.testList = '';
			document.querySelector('main[data-page-area]').prepend(list);
			for (let i = 0; i < 80; i++) {
				const cell = document.createElement('div');
				cell.style.height = '150px';
				list.append(cell);
				window.__kvAutomation.mount('CoverImage', { path: `/c/albums/full/${i}.jpg`, size: '1x', class: 'size-full' }, cell);
			}
		});
		// Covers by distance to the page area's visible part, in pixels: those surely near, and
		// those that may be (a pixel of rounding either way).
		const near = () =>
			page.evaluate(() => {
				const area = document.querySelector('main[data-page-area]').getBoundingClientRect();
				const cells = [...document.querySelectorAll('[data-test-list] > div')];
				const distance = (r) => Math.max(area.top - r.bottom, r.top - area.bottom, 0);
				const ids = (limit) => cells.flatMap((c, i) => (distance(c.getBoundingClientRect()) < limit ? [i] : []));
				return { sure: ids(599), maybe: ids(601) };
			});
		const asked = async () =>
			new Set((await calls(opened, 'resolve_cover_thumbnail')).map((e) => Number(/\/(\d+)\.jpg$/.exec(e.args.path)[1])));
		const must = new Set();
		const may = new Set();
		for (const top of [0, 3000, 3300, 9000]) {
			await page.evaluate((top) => (document.querySelector('main[data-page-area]').scrollTop = top), top);
			const { sure, maybe } = await near();
			sure.forEach((i) => must.add(i));
			maybe.forEach((i) => may.add(i));
			await waitInPage(page, (want) => {
				const got = new Set(window.__kvFake.log.filter((e) => e.name === 'resolve_cover_thumbnail').map((e) => e.args.path));
				return want.every((i) => got.has(`/c/albums/1x/${i}.jpg`));
			}, [...must]);
		}
		const got = await asked();
		assert.ok(must.size > 5 && must.size < 60, `near: ${[...must]}`);
		assert.deepEqual([...got].filter((i) => !may.has(i)), [], `asked beyond 600 px: ${[...got]}`);
		// Each asked once, and the image draws the answered file.
		assert.equal((await calls(opened, 'resolve_cover_thumbnail')).length, got.size);
		const src = await page.getAttribute('[data-test-list] > div:first-child img', 'src');
		assert.equal(src, 'asset://localhost//nowhere/none.jpg');
	});

	it('fade in once loaded; an image that fails stays transparent', async () => {
		const { page } = await readyPage();
		await page.evaluate(() => {
			const kv = window.__kvAutomation;
			kv.mount('CoverImage', { path: '/images/no-cd.png', class: 'size-20' });
			kv.mount('CoverImage', { path: 'http://127.0.0.1:9/none.jpg', class: 'size-20' });
		});
		await waitInPage(page, () => document.querySelector('img[src="/images/no-cd.png"]')?.dataset.coverLoaded === 'true');
		assert.equal(await page.$eval('img[src="/images/no-cd.png"]', (e) => getComputedStyle(e).transitionDuration), '0.3s');
		assert.equal(await page.getAttribute('img[src="http://127.0.0.1:9/none.jpg"]', 'data-cover-loaded'), 'false');
		assert.ok(await page.$eval('img[src="http://127.0.0.1:9/none.jpg"]', (e) => e.classList.contains('opacity-0')));
	});

	it('draw the precomputed backdrop, nothing when it fails, and the live blur when asked', async () => {
		const opened = await readyPage({
			fixtures: { resolve_blurred_cover: { sequence: [{ value: '/d/covers/flou/k.jpg' }, { error: 'pochette floue : non' }] } }
		});
		const { page } = opened;
		await page.evaluate(() => {
			window.__kvAutomation.mount('BlurredBackdrop', { path: '/c/full/a.jpg', saturation: 1.5 });
			window.__kvAutomation.mount('BlurredBackdrop', { path: '/c/full/b.jpg' });
		});
		await waitInPage(page, () => window.__kvFake.log.filter((e) => e.name === 'resolve_blurred_cover' && e.outcome !== 'pending').length === 2);
		assert.deepEqual(
			(await calls(opened, 'resolve_blurred_cover')).map((e) => e.args),
			[
				{ path: '/c/full/a.jpg', saturation: 1.5, flou: 4 },
				{ path: '/c/full/b.jpg', saturation: 1, flou: 4 }
			]
		);
		await page.waitForSelector('[data-backdrop="precomputed"]', { state: 'attached' });
		assert.deepEqual(await page.$$eval('[data-backdrop]', (els) => els.map((e) => e.getAttribute('src'))), [
			'asset://localhost//d/covers/flou/k.jpg'
		]);

		const live = await readyPage({ settings: { blurred_backgrounds: 'live' }, fixtures: { resolve_cover_thumbnail: { value: '/c/2x/a.jpg' } } });
		await live.page.evaluate(() => window.__kvAutomation.mount('BlurredBackdrop', { path: '/c/full/a.jpg', radius: 30, saturation: 1.2 }));
		await live.page.waitForSelector('[data-backdrop="live"] img', { state: 'attached' });
		assert.equal(
			await live.page.$eval('[data-backdrop="live"] [data-cover-image]', (e) => e.style.filter),
			'blur(30px) saturate(1.2)'
		);
		assert.deepEqual((await calls(live, 'resolve_cover_thumbnail')).map((e) => e.args.path), ['/c/2x/a.jpg']);
		assert.deepEqual(await calls(live, 'resolve_blurred_cover'), []);
	});
});
