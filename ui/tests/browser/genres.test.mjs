// The genres list and a genre page in Debian's chromium with a fake shell: the filter chips
// exclude each other, names with "&", "/" and "%" open their pages, the view parameter
// replaces the history entry and "show more" adds at most 200 tracks.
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
	total_albums: 5,
	total_artists: 2,
	is_default: true,
	created_at: '2026-01-01 10:00:00',
	updated_at: null,
	server_id: null,
	server_name: null
};

const genre = (name, total_tracks, total_albums) => ({ name, total_albums, total_tracks, last_played_at: null, covers: [], top_artists: ['Ann'] });
const GENRES = [genre('Jazz', 450, 2), genre('R&B/Soul', 60, 1), genre('100%', 12, 1), genre('Polka', 3, 1)];
const ALBUMS = [
	{ id: 'al1', library_id: 1, title: 'Blue', artist: 'Ann', year: 1959, genre: 'Jazz', total_tracks: 300 },
	{ id: 'al2', library_id: 1, title: 'Late', artist: 'Ann', year: 1961, genre: 'jazz', total_tracks: 150 },
	{ id: 'al3', library_id: 1, title: 'Groove', artist: 'Bob', year: 1972, genre: 'R&B/Soul', total_tracks: 60 },
	{ id: 'al4', library_id: 1, title: 'Bare', artist: 'Bob', year: 1980, genre: null, total_tracks: 7 },
	{ id: 'al5', library_id: 1, title: 'Plain', artist: 'Bob', year: 1981, genre: '', total_tracks: 5 }
];
const ARTISTS = [
	{ id: 'ar1', name: 'Ann', total_albums: 2, total_tracks: 450, thumbnail_path: null },
	{ id: 'ar2', name: 'Bob', total_albums: 3, total_tracks: 72, thumbnail_path: null }
];

// Each genre's tracks as many as its record says, numbered so that the title sort keeps them in order.
const TRACKS = `const g = ${JSON.stringify(GENRES)}.find((x) => x.name === args.genre);
	if (!g) return [];
	return Array.from({ length: g.total_tracks }, (_, i) => ({ id: args.genre + i, path: '/m/' + i + '.flac', title: 'T ' + String(i).padStart(4, '0'),
		artist: 'Ann', artist_id: 'ar1', album: 'Blue', album_id: 'al1', genre: args.genre, duration: 100 }));`;

async function open(path, storage = {}) {
	const opened = await harness.open({
		storage,
		fixtures: firstStartFixtures({
			get_all_settings: { value: { language: 'fr' } },
			get_libraries: { value: [LIB] },
			get_library: { value: LIB },
			get_albums: { value: ALBUMS },
			get_artists: { value: ARTISTS },
			get_library_dirs: { value: [] },
			get_library_last_scan: { value: null },
			get_library_stats: { value: { total_duration_sec: 0 } },
			get_genres: { value: GENRES },
			get_tracks_by_genre: { compute: TRACKS },
			get_mix_tracks: { value: [] }
		})
	});
	const { page } = opened;
	await page.goto(harness.url + '/');
	await waitInPage(page, () => document.getElementById('demarrage') === null && !!document.querySelector('[data-frame]'));
	await page.evaluate((p) => window.__kvAutomation.navigate(p), path);
	return opened;
}

const shownGenres = (page) =>
	page.$$eval('[data-genre-card], [data-genre-untagged-card]', (els) => els.map((e) => e.getAttribute('data-genre-card') ?? 'untagged'));
const pressed = (page, chip) => page.getAttribute(`[data-genres-${chip}]`, 'aria-pressed');

describe('genres list', () => {
	it('lets the main and no-genre chips exclude each other', async () => {
		const { page } = await open('/library/1/genres');
		await page.waitForSelector('[data-genre-card="Jazz"]');
		assert.deepEqual(await shownGenres(page), ['Jazz', 'R&B/Soul', '100%', 'Polka', 'untagged']);
		assert.match(await page.textContent('[data-genres-untagged]'), /Sans genre\s*2/);

		// The main genres have at least max(50, 3 % of 600) = 50 tracks.
		const steps = [
			['main', 'true', 'false', ['Jazz', 'R&B/Soul']],
			['untagged', 'false', 'true', ['untagged']],
			['main', 'true', 'false', ['Jazz', 'R&B/Soul']],
			['main', 'false', 'false', ['Jazz', 'R&B/Soul', '100%', 'Polka', 'untagged']]
		];
		for (const [chip, main, untagged, genres] of steps) {
			await page.click(`[data-genres-${chip}]`);
			await waitInPage(page, (n) => document.querySelectorAll('[data-genre-card], [data-genre-untagged-card]').length === n, genres.length);
			assert.deepEqual([await pressed(page, 'main'), await pressed(page, 'untagged'), await shownGenres(page)], [main, untagged, genres], `${chip} → ${genres}`);
		}
		assert.equal(await page.getAttribute('[data-genre-untagged-card] a', 'href'), '/library/1/albums?genre=__sans__');
	});

	it('takes its sort from "genres:tri", stores a new one and fills the head', async () => {
		const opened = await open('/library/1/genres', { 'genres:tri': 'name' });
		const { page } = opened;
		await page.waitForSelector('[data-genre-card="Jazz"]');
		assert.deepEqual(await shownGenres(page), ['100%', 'Jazz', 'Polka', 'R&B/Soul', 'untagged']);
		assert.deepEqual(await page.$$eval('[data-genre-card][data-letter]', (els) => els.map((e) => e.dataset.letter)), ['#', 'J', 'P', 'R']);
		await page.selectOption('[data-genres-sort]', 'albums');
		await waitInPage(page, () => localStorage.getItem('genres:tri') === 'albums');
		assert.deepEqual(await shownGenres(page), ['Jazz', '100%', 'Polka', 'R&B/Soul', 'untagged']);
		assert.deepEqual(await page.$$eval('[data-head-figure]', (els) => els.map((e) => e.textContent.trim())),
			['4 genres', '5 albums', '600 titres', '2 albums sans genre']);
		// The home page's own random pick may come before: the head's mix is the call after the click.
		const before = await page.evaluate(() => window.__kvFake.log.length);
		await page.click('[data-head-action]');
		await waitInPage(page, (before) => window.__kvFake.log.slice(before).some((e) => e.name === 'get_mix_tracks'), before);
		const mix = (await opened.callLog()).slice(before).find((e) => e.name === 'get_mix_tracks');
		assert.deepEqual(mix.args, { libraryId: 1, kind: 'hasard', limit: 100 });
	});

	it('opens the albums without a genre from the no-genre card', async () => {
		const { page } = await open('/library/1/genres');
		await page.click('[data-genre-untagged-card] a');
		await waitInPage(page, () => document.querySelector('[data-albums-shown]')?.getAttribute('data-albums-shown') === '2');
		assert.deepEqual(await page.$$eval('[data-album-card]', (els) => els.map((e) => e.getAttribute('data-album-card'))), ['al4', 'al5']);
	});

	for (const name of ['R&B/Soul', '100%']) {
		it(`opens the page of "${name}" and asks for that genre`, async () => {
			const opened = await open('/library/1/genres');
			const { page } = opened;
			await page.click(`[data-genre-card="${name}"] a[data-genre-name]`);
			await page.waitForSelector('[data-genre-page] [data-genre-name]');
			assert.equal(await page.textContent('[data-genre-name]'), name);
			assert.equal(await page.evaluate(() => location.pathname), `/library/1/genres/${encodeURIComponent(name)}`);
			const asked = (await opened.callLog()).filter((e) => e.name === 'get_tracks_by_genre').map((e) => e.args.genre);
			assert.deepEqual(asked, [name]);
		});
	}
});

describe('genre page', () => {
	it('replaces the history entry when the view changes', async () => {
		const { page } = await open('/library/1/genres');
		await page.click('[data-genre-card="Jazz"] a[data-genre-name]');
		await page.waitForSelector('[data-genre-view="albums"] [data-album-card="al2"]');
		const length = await page.evaluate(() => history.length);
		for (const view of ['morceaux', 'artistes', 'albums']) {
			await page.click(`[data-view-choice="${view}"]`);
			await page.waitForSelector(`[data-genre-view="${view}"]`);
			await waitInPage(page, (v) => new URL(location.href).searchParams.get('vue') === v, view);
		}
		assert.equal(await page.evaluate(() => history.length), length);
		await page.goBack();
		await page.waitForSelector('[data-genre-card="Jazz"]');
	});

	for (const mode of ['grid', 'list']) {
		it(`shows 200 more tracks at a time, back to 200 on a view change (${mode})`, async () => {
			const { page } = await open('/library/1/genres/Jazz?vue=morceaux', { viewMode: mode });
			const shown = async (n) => {
				await page.waitForSelector(`[data-genre-tracks="${n}"]`);
				return (await page.locator('[data-show-more]').count()) > 0 ? page.textContent('[data-show-more]') : null;
			};
			assert.equal((await shown(200))?.trim(), 'Afficher 200 de plus');
			await page.click('[data-show-more]');
			assert.equal((await shown(400))?.trim(), 'Afficher 50 de plus');
			await page.click('[data-show-more]');
			await shown(450);
			assert.equal(await page.locator('[data-show-more]').count(), 0);
			await page.click('[data-view-choice="albums"]');
			await page.waitForSelector('[data-genre-view="albums"]');
			await page.click('[data-view-choice="morceaux"]');
			await shown(200);
		});
	}
});
