// The years overview and the decade page in Debian's chromium with a fake shell: the decade
// chips' smooth jump, carousels built only near the view, the decade route and its `annee`,
// the error page, and the tracks shown 200 at a time.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { firstStartFixtures, useHarness, waitInPage } from './harness.mjs';

const harness = useHarness();

const LIB = {
	id: 1,
	profil_id: 1,
	name: 'Maison',
	description: null,
	cover: null,
	position: 0,
	total_tracks: 600,
	total_albums: 40,
	total_artists: 3,
	is_default: true,
	created_at: '2026-01-01 10:00:00',
	updated_at: null,
	server_id: null,
	server_name: null
};

// Three albums in each decade from 1900 to 2020, and one undated.
const DECADES = Array.from({ length: 13 }, (_, i) => 1900 + 10 * i);
const ALBUMS = [
	...DECADES.flatMap((d) =>
		[1, 4, 4].map((y, j) => ({ id: `al${d + y}-${j}`, title: `Album ${d + y} ${j}`, artist: `Artist ${j}`, artist_id: `ar${j}`, year: d + y, total_tracks: 5, cover_url: null }))
	),
	{ id: 'al-undated', title: 'Sans date', artist: 'Artist 0', artist_id: 'ar0', year: null, total_tracks: 2, cover_url: null }
];

// 450 tracks for the 1980s, three for any other range.
const TRACKS_BY_YEARS = `const n = args.debut === 1980 && args.fin === 1989 ? 450 : 3;
	return Array.from({ length: n }, (_, i) => ({ id: 't' + i, path: '/m/' + i + '.flac', title: 'T' + i, artist: 'Artist 0', album: 'X',
		year: args.debut + (i % (args.fin - args.debut + 1)), duration: 100 }));`;

async function open(path) {
	const opened = await harness.open({
		storage: { viewMode: 'grid' },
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
			get_tracks_by_years: { compute: TRACKS_BY_YEARS }
		})
	});
	const { page } = opened;
	await page.goto(harness.url + '/');
	await waitInPage(page, () => document.getElementById('demarrage') === null && !!document.querySelector('[data-frame]'));
	await page.evaluate((p) => window.__kvAutomation.navigate(p), path);
	return opened;
}

const yearCalls = async (opened) => (await opened.callLog()).filter((e) => e.name === 'get_tracks_by_years').map((e) => [e.args.debut, e.args.fin]);

describe('years overview', () => {
	it('scrolls smoothly to a decade from its chip', async () => {
		const { page } = await open('/library/1/years');
		await page.waitForSelector('[data-decade-chip="1900"]');
		await page.evaluate(() => {
			window.__kvScrolls = [];
			const own = Element.prototype.scrollIntoView;
			Element.prototype.scrollIntoView = function (options) {
				window.__kvScrolls.push({ section: this.getAttribute('data-decade-section'), options });
				return own.call(this, options);
			};
		});
		const inView = () => {
			const r = document.querySelector('[data-decade-section="1900"]').getBoundingClientRect();
			return r.top >= 0 && r.top < window.innerHeight;
		};
		assert.equal(await page.evaluate(inView), false);
		await page.click('[data-decade-chip="1900"]');
		await waitInPage(page, inView);
		assert.deepEqual(await page.evaluate(() => window.__kvScrolls), [{ section: '1900', options: { behavior: 'smooth', block: 'start' } }]);
	});

	it('builds a decade carousel only once it comes within 600 px', async () => {
		const { page } = await open('/library/1/years');
		await page.waitForSelector('[data-decade-carousel="2020"] [data-album-card]');
		const built = () => page.$$eval('[data-decade-carousel]', (els) => els.map((e) => Number(e.getAttribute('data-decade-carousel'))));
		const before = await built();
		assert.ok(before.length > 0 && before.length < DECADES.length, `built at first: ${before}`);
		assert.ok(!before.includes(1900));
		// Each built section lies within 600 px below the view.
		const limit = await page.evaluate(() => window.innerHeight + 600);
		for (const d of before) {
			const top = await page.$eval(`[data-decade-section="${d}"]`, (e) => e.getBoundingClientRect().top);
			assert.ok(top <= limit, `${d} at ${top}`);
		}
		await page.$eval('[data-decade-section="1900"]', (e) => e.scrollIntoView());
		await page.waitForSelector('[data-decade-carousel="1900"] [data-album-card]');
		const after = await built();
		assert.ok(after.length > before.length && after.length < DECADES.length, `built after: ${after}`);
		for (const d of before) assert.ok(after.includes(d), `${d} kept`);
	});
});

describe('decade page', () => {
	it('rounds the route down to its decade and takes `annee` only inside it', async () => {
		const cases = [
			['/library/1/years/1987', '1980', '', [1980, 1989], 'Années 80'],
			['/library/1/years/1987?annee=1975', '1980', '', [1980, 1989], 'Années 80'],
			['/library/1/years/1987?annee=1984', '1980', '1984', [1984, 1984], '1984'],
			['/library/1/years/2001', '2000', '', [2000, 2009], 'Années 2000']
		];
		for (const [path, decade, year, range, title] of cases) {
			const opened = await open(path);
			const { page } = opened;
			await page.waitForSelector(`[data-decade-page="${decade}"]`);
			assert.equal(await page.getAttribute('[data-decade-page]', 'data-period-year'), year || null, path);
			assert.equal((await page.textContent('[data-period-title]')).trim(), title, path);
			assert.deepEqual(await yearCalls(opened), [range], path);
		}
	});

	it('shows the error for a route before 1900 or not a number', async () => {
		for (const path of ['/library/1/years/1899', '/library/1/years/abc']) {
			const opened = await open(path);
			const { page } = opened;
			await page.waitForSelector('[data-period-error]');
			assert.equal(await page.getAttribute('[data-period-error] [data-page-state-link]', 'href'), '/library/1/years', path);
			assert.deepEqual(await yearCalls(opened), [], path);
		}
	});

	it('shows the tracks 200 at a time', async () => {
		const { page } = await open('/library/1/years/1980?vue=morceaux');
		await page.waitForSelector('[data-period-view="morceaux"] [data-album-row]');
		const rows = () => page.locator('[data-album-row]').count();
		for (const [shown, more] of [
			[200, 'Afficher 200 de plus'],
			[400, 'Afficher 50 de plus']
		]) {
			assert.equal(await rows(), shown);
			assert.equal((await page.textContent('[data-show-more]')).trim(), more);
			await page.click('[data-show-more]');
		}
		await waitInPage(page, () => document.querySelectorAll('[data-album-row]').length === 450);
		assert.equal(await page.locator('[data-show-more]').count(), 0);
	});
});
