// The windowed albums list in Debian's chromium with a fake shell: 10,000 albums (three in four
// with a cover), of which only the cards in view and a screen either side are mounted; the
// alphabet rail reaches letters that are not mounted, and covers are asked for mounted cards only.
// Then the artists and composers grids, windowed the same way.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { firstStartFixtures, useHarness, waitInPage } from './harness.mjs';

const harness = useHarness();
const COUNT = 10_000;
const LETTERS = 'ABCDEFGHIJKLMNOPQRSTUVWXYZ';

// Album i is filed under letter floor(i × 26 / COUNT), so each letter holds a run of ids.
const letterOf = (i) => LETTERS[Math.floor((i * 26) / COUNT)];
const titleOf = (i) => `${letterOf(i)}${letterOf(i).toLowerCase()}x ${String(i).padStart(5, '0')}`;
const firstOf = (letter) => Math.ceil((LETTERS.indexOf(letter) * COUNT) / 26);

const LIB = {
	id: 1,
	profil_id: 1,
	name: 'Maison',
	description: null,
	cover: null,
	position: 1,
	total_tracks: COUNT * 6,
	total_albums: COUNT,
	total_artists: 1,
	is_default: true,
	created_at: '2026-01-01 10:00:00',
	updated_at: null,
	server_id: null,
	server_name: null
};
const ALBUMS = Array.from({ length: COUNT }, (_, i) => ({
	id: `al${i}`,
	library_id: 1,
	title: titleOf(i),
	artist: 'Artiste',
	artist_id: 'ar1',
	year: 2000,
	genre: null,
	cover_url: i % 4 === 0 ? null : `/c/full/al${i}.jpg`,
	album_type: 'album',
	total_tracks: 6,
	total_duration: 1800,
	created_at: '2026-01-01 10:00:00',
	max_bits: 16,
	max_sample_rate: 44100
}));

async function albumsList(view) {
	const opened = await harness.open({
		fixtures: firstStartFixtures({
			get_all_settings: { value: { language: 'fr' } },
			get_libraries: { value: [LIB] },
			get_library: { value: LIB },
			get_albums: { value: ALBUMS },
			get_artists: { value: [] },
			get_library_dirs: { value: [] },
			get_library_last_scan: { value: null },
			get_library_stats: { value: { total_duration_sec: 0 } },
			get_library_pins: { value: [] },
			resolve_cover_thumbnail: { compute: 'return args.path' }
		})
	});
	const { page } = opened;
	await page.addInitScript((v) => localStorage.setItem('viewMode', v), view);
	await page.goto(harness.url + '/');
	await waitInPage(page, () => document.getElementById('demarrage') === null && !!document.querySelector('[data-frame]'));
	// Every card ever mounted, from the first.
	await page.evaluate(() => {
		window.__everMounted = new Set();
		const note = (el) => el.dataset && (el.dataset.albumCard ?? el.dataset.albumListRow) && window.__everMounted.add(el.dataset.albumCard ?? el.dataset.albumListRow);
		new MutationObserver((records) => {
			for (const r of records) for (const n of r.addedNodes) if (n.nodeType === 1) [n, ...n.querySelectorAll('[data-album-card],[data-album-list-row]')].forEach(note);
		}).observe(document.body, { childList: true, subtree: true });
		window.__kvAutomation.navigate('/library/1/albums');
	});
	await page.waitForSelector(view === 'list' ? '[data-album-list-row]' : '[data-album-card]');
	return opened;
}

const ITEM = { grid: '[data-album-card]', list: '[data-album-list-row]' };
const frames = (page) => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));

describe('windowed albums list', () => {
	for (const view of ['grid', 'list']) {
		it(`mounts at most three screens of ${view} items down to the end, and asks for covers of mounted cards only`, async () => {
			const { page } = await albumsList(view);
			// At the first paint, covers are asked for the mounted cards only.
			await waitInPage(page, () => window.__kvFake.log.some((e) => e.name === 'resolve_cover_thumbnail'));
			await frames(page);
			const first = await page.evaluate((sel) => ({
				asked: window.__kvFake.log.filter((e) => e.name === 'resolve_cover_thumbnail').length,
				covered: document.querySelectorAll(`${sel} [data-cover-image]`).length
			}), ITEM[view]);
			assert.ok(first.asked > 0 && first.asked <= first.covered, `${first.asked} covers asked for, ${first.covered} mounted`);
			const { most, step } = await page.evaluate((sel) => {
				const area = document.querySelector('main[data-page-area]');
				const columns = Number(document.querySelector('[data-card-window]').dataset.columns);
				const pitch = document.querySelector(sel).getBoundingClientRect().height;
				// Rows cut at either end of the three screens; jumps of a few screens and a bit.
				return { most: (Math.ceil((3 * area.clientHeight) / pitch) + 2) * columns, step: area.clientHeight * 7.3 };
			}, ITEM[view]);
			let largest = 0;
			for (let at = 0; ; at += step) {
				// Scrolled, then counted two frames later: one round trip a step.
				const { end, mounted } = await page.evaluate(
					async ([y, sel]) => {
						const area = document.querySelector('main[data-page-area]');
						area.scrollTop = y;
						const end = area.scrollTop + area.clientHeight >= area.scrollHeight - 1;
						await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
						return { end, mounted: document.querySelectorAll(sel).length };
					},
					[at, ITEM[view]]
				);
				largest = Math.max(largest, mounted);
				if (end) break;
			}
			assert.ok(largest <= most, `${largest} mounted, at most ${most}`);
			// The last album is in view at the end.
			const last = await page.$$eval(ITEM[view], (els) => els.map((el) => el.dataset.albumCard ?? el.dataset.albumListRow).at(-1));
			assert.equal(last, `al${COUNT - 1}`);
			const stray = await page.evaluate(() =>
				window.__kvFake.log
					.filter((e) => e.name === 'resolve_cover_thumbnail')
					.map((e) => /(al\d+)\.jpg$/.exec(e.args.path)?.[1])
					.filter((id) => !window.__everMounted.has(id))
			);
			assert.deepEqual(stray, []);
		});

		it(`jumps to a letter that is not mounted in the ${view}`, async () => {
			const { page } = await albumsList(view);
			for (const letter of ['M', 'Z', 'C']) {
				const id = `al${firstOf(letter)}`;
				await page.click(`[data-rail-letter="${letter}"]`);
				// The letter's first album lands at the top of the view.
				await waitInPage(
					page,
					([sel, letter]) => {
						const el = document.querySelector(`${sel}[data-letter="${letter}"]`);
						if (!el) return false;
						const area = document.querySelector('main[data-page-area]').getBoundingClientRect();
						return Math.abs(el.getBoundingClientRect().top - area.top) < 2;
					},
					[ITEM[view], letter]
				);
				const at = await page.$eval(`${ITEM[view]}[data-letter="${letter}"]`, (el) => el.dataset.albumCard ?? el.dataset.albumListRow);
				assert.equal(at, id);
				assert.equal(await page.textContent(`${ITEM[view]}[data-letter="${letter}"] [data-album-title]`), titleOf(firstOf(letter)));
			}
		});
	}

	it('changes the cards to a row with the width and keeps the view covered', async () => {
		const { page } = await albumsList('grid');
		const columns = () => page.$eval('[data-card-window]', (el) => Number(el.dataset.columns));
		const wide = await columns();
		await page.setViewportSize({ width: 700, height: 800 });
		await waitInPage(page, (n) => Number(document.querySelector('[data-card-window]').dataset.columns) < n, wide);
		await page.evaluate(() => (document.querySelector('main[data-page-area]').scrollTop = 200_000));
		await frames(page);
		const covered = await page.evaluate(() => {
			const area = document.querySelector('main[data-page-area]').getBoundingClientRect();
			const cards = [...document.querySelectorAll('[data-album-card]')].map((c) => c.getBoundingClientRect());
			return cards.length > 0 && cards[0].top <= area.top && cards.at(-1).bottom >= area.bottom;
		});
		assert.ok(covered);
		assert.equal(
			await page.$$eval('[data-card-grid]', (g) => getComputedStyle(g[0]).gridTemplateColumns.split(' ').length),
			await columns()
		);
	});
});

describe('windowed artists and composers', () => {
	const PEOPLE = 3000;
	const person = (i) => ({
		id: `ar${i}`,
		name: titleOf(Math.floor((i * COUNT) / PEOPLE)),
		total_albums: 1,
		total_tracks: 6,
		total_duration: 1800,
		thumbnail_path: null
	});
	for (const mode of ['artists', 'composers']) {
		it(`mounts a few screens of ${mode} and jumps to a letter`, async () => {
			const people = Array.from({ length: PEOPLE }, (_, i) => person(i));
			const { page } = await harness.open({
				fixtures: firstStartFixtures({
					get_all_settings: { value: { language: 'fr', artists_tab: mode } },
					get_libraries: { value: [{ ...LIB, total_artists: PEOPLE }] },
					get_library: { value: { ...LIB, total_artists: PEOPLE } },
					get_albums: { value: [] },
					get_artists: { value: people },
					get_composers: { value: people.map(({ name }) => ({ name, thumbnail_path: null, total_albums: 1, total_tracks: 6 })) },
					get_library_dirs: { value: [] },
					get_library_last_scan: { value: null },
					get_library_stats: { value: { total_duration_sec: 0 } },
					get_library_pins: { value: [] }
				})
			});
			await page.goto(harness.url + '/');
			await waitInPage(page, () => document.getElementById('demarrage') === null && !!document.querySelector('[data-frame]'));
			await page.evaluate(() => window.__kvAutomation.navigate('/library/1/artists'));
			await page.waitForSelector(`[data-artists-mode-shown="${mode}"] [data-person-card]`);
			const count = () => page.locator('[data-person-card]').count();
			assert.ok((await count()) < PEOPLE / 4, `${await count()} mounted`);
			await page.click('[data-rail-letter="T"]');
			const name = titleOf(Math.floor((Math.ceil((PEOPLE * 19) / 26) * COUNT) / PEOPLE));
			await waitInPage(
				page,
				(name) => {
					const el = document.querySelector('[data-person-card][data-letter="T"]');
					const area = document.querySelector('main[data-page-area]').getBoundingClientRect();
					return !!el && el.textContent.includes(name) && Math.abs(el.getBoundingClientRect().top - area.top) < 2;
				},
				name
			);
			assert.ok((await count()) < PEOPLE / 4);
		});
	}
});
