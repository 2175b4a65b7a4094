// The search page in Debian's chromium with a fake shell: searching from two characters with
// stale answers dropped, a failed search clearing the page, playing from rows and version
// buttons, the row menu, the tab kept across queries, and merged versions in the quick search.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { firstStartFixtures, useHarness, waitInPage } from './harness.mjs';

const harness = useHarness();

const library = (id, serverId) => ({
	id,
	profil_id: 1,
	name: serverId ? 'Serveur' : 'Maison',
	description: null,
	cover: null,
	position: id,
	total_tracks: 10,
	total_albums: 2,
	total_artists: 2,
	is_default: id === 1,
	created_at: '2026-01-01 10:00:00',
	updated_at: null,
	server_id: serverId,
	server_name: serverId ? 'Serveur' : null
});

/** A result of library 1 (2 is the media server's). */
const result = (type, id, title, fields = {}) => ({
	id,
	result_type: type,
	title,
	subtitle: type === 'artist' ? null : 'Anna',
	thumbnail_path: null,
	path: type === 'track' ? `/m/${id}.flac` : null,
	library_id: 1,
	...fields
});

const track = (id, title, fields) => result('track', id, title, fields);
const view = (path) => ({ id: path, path, title: 'x', album: 'Disque', duration: 125, audio_format: 'FLAC', bits_per_sample: 24, sample_rate: 96000 });
const VIEWS = { compute: `return args.paths.map((path) => (${view.toString()})(path));` };

/** A started page in French; `merge` sets what the sources tell the merging. */
async function searchPage({ fixtures = {}, merge = null } = {}) {
	const opened = await harness.open({
		fixtures: firstStartFixtures({
			get_all_settings: { value: { language: 'fr' } },
			get_libraries: { value: [library(1, null), library(2, 7)] },
			// The libraries exist, so a page that a result opens stays shown.
			get_library: { by: 'libraryId', answers: { 1: { value: library(1, null) }, 2: { value: library(2, 7) } } },
			get_tracks_view_by_paths: VIEWS,
			...fixtures
		})
	});
	const { page } = opened;
	await page.goto(harness.url + '/');
	await waitInPage(page, () => document.getElementById('demarrage') === null && !!document.querySelector('[data-frame]'));
	// Merging reads the libraries' server ids.
	await waitInPage(page, () => {
		let n = 0;
		window.__kvAutomation.library.libraryStore.subscribe((s) => (n = s.libraries.length))();
		return n === 2;
	});
	if (merge) await page.evaluate((m) => window.__kvAutomation.search.mergeSources.set(m), merge);
	await page.evaluate(() => {
		window.__kvToasts = [];
		window.__kvAutomation.toasts.subscribe((list) => {
			for (const t of list) if (!window.__kvToasts.some((k) => k.id === t.id)) window.__kvToasts.push(t);
		});
	});
	return opened;
}

const calls = async (opened, name) => (await opened.callLog()).filter((e) => e.name === name);
const go = (page, q) => page.evaluate((path) => window.__kvAutomation.navigate(path), `/search?q=${encodeURIComponent(q)}`);
const titles = (page) => page.$$eval('[data-search-track-title]', (els) => els.map((e) => e.textContent));

/** Stands in for the playback port; each play is kept as {path, entries' paths}. */
async function recordPlays(page) {
	await page.evaluate(() => {
		window.__kvPlays = [];
		const lecture = window.__kvAutomation.player.lecture;
		const done = () => Promise.resolve();
		window.__kvAutomation.library.setPlaybackPort({
			playFromList: (path, entries) => (window.__kvPlays.push({ path, entries: entries.map((e) => e.path) }), done()),
			selectFromList: done,
			playEntries: done,
			playNext: done,
			enqueue: done,
			dropPaths: done,
			lecture,
			playStats: lecture
		});
	});
}

describe('search page', () => {
	it('searches from two characters with limit 50 and drops a late answer for an older query', async () => {
		const opened = await searchPage({
			fixtures: {
				search: {
					by: 'query',
					answers: {
						ab: { value: [track('old', 'Ancien')], held: true },
						abc: { value: [track('new', 'Nouveau'), result('album', 'al', 'Disque')] }
					}
				}
			}
		});
		const { page } = opened;
		await go(page, 'a');
		await page.waitForSelector('[data-search-page] [data-search-empty]');
		assert.equal((await calls(opened, 'search')).length, 0);
		await go(page, 'ab');
		await page.waitForSelector('[data-search-loading]');
		assert.deepEqual((await calls(opened, 'search')).map((e) => e.args), [{ query: 'ab', limit: 50, profilId: 1, sourceId: null }]);
		await go(page, 'abc');
		await page.waitForSelector('[data-search-track="/m/new.flac"] [data-search-duration]:text("2:05")');
		assert.equal(await page.evaluate(() => window.__kvFake.release('search')), 1);
		await waitInPage(page, () => window.__kvFake.log.filter((e) => e.name === 'search' && e.outcome === 'ok').length === 2);
		await page.waitForSelector('[data-search-loading]', { state: 'detached' });
		assert.deepEqual(await titles(page), ['Nouveau']);
		assert.deepEqual((await calls(opened, 'get_tracks_view_by_paths')).map((e) => e.args), [{ paths: ['/m/new.flac'] }]);
		assert.equal(await page.textContent('[data-search-title]'), '«\u00a0abc\u00a0»');
		assert.equal(await page.getAttribute('[data-search-top]', 'data-kind'), 'album');
		assert.equal(await page.getAttribute('[data-search-count="tracks"]', 'data-n'), '1');
		assert.equal((await page.textContent('[data-search-quality]')).trim(), 'FLAC 24/96');
	});

	it('clears the page and tells of a failed search', async () => {
		const opened = await searchPage({
			fixtures: { search: { by: 'query', answers: { ab: { value: [track('t1', 'Un')] }, xy: { error: 'base verrouillée' } } } }
		});
		const { page, consoleLines } = opened;
		await go(page, 'ab');
		await page.waitForSelector('[data-search-track="/m/t1.flac"]');
		await go(page, 'xy');
		await page.waitForSelector('[data-search-empty]');
		assert.equal(await page.locator('[data-search-track]').count(), 0);
		assert.equal(await page.textContent('[data-search-title]'), '«\u00a0xy\u00a0»');
		await waitInPage(page, () => window.__kvToasts.some((t) => t.type === 'error' && t.message === 'base verrouillée'));
		assert.ok(consoleLines.some((l) => l.startsWith('Search failed:')), consoleLines.join('\n'));
	});

	it('plays rows and versions with the track results as context, and opens the row menu', async () => {
		const results = [
			track('t1', 'Un'),
			track('t2', 'Deux'),
			track('t2s', 'deux', { library_id: 2, path: 'remote://7/t2s' }),
			track('t3', 'Trois', { path: null }),
			track('t4', 'Quatre')
		];
		const opened = await searchPage({ merge: { sourceAll: true, serverEnabled: true }, fixtures: { search: { value: results } } });
		const { page } = opened;
		await recordPlays(page);
		await go(page, 'ab');
		await page.waitForSelector('[data-search-track="/m/t2.flac"] [data-version-picker]');
		assert.deepEqual(await titles(page), ['Un', 'Deux', 'Trois', 'Quatre']);
		const context = ['/m/t1.flac', '/m/t2.flac', '/m/t4.flac'];

		await page.dblclick('[data-search-track="/m/t4.flac"]');
		await waitInPage(page, () => window.__kvPlays.length === 1);
		await page.click('[data-search-track="/m/t2.flac"] [data-version="remote"]');
		await waitInPage(page, () => window.__kvPlays.length === 2);
		await page.click('[data-search-play-all]');
		await waitInPage(page, () => window.__kvPlays.length === 3);
		assert.deepEqual(await page.evaluate(() => window.__kvPlays), [
			{ path: '/m/t4.flac', entries: context },
			{ path: 'remote://7/t2s', entries: ['/m/t1.flac', 'remote://7/t2s', '/m/t4.flac'] },
			{ path: '/m/t1.flac', entries: context }
		]);

		await page.click('[data-search-track="/m/t1.flac"]', { button: 'right' });
		await page.waitForSelector('[data-row-menu]');
		await page.mouse.click(5, 5);
		await page.waitForSelector('[data-row-menu]', { state: 'detached' });
		await page.hover('[data-search-track="/m/t1.flac"]');
		await page.click('[data-search-track="/m/t1.flac"] [data-search-more]');
		await page.waitForSelector('[data-row-menu]');
	});

	it('keeps the chosen tab while the query changes', async () => {
		const opened = await searchPage({
			fixtures: {
				search: {
					by: 'query',
					answers: {
						ab: { value: [track('t1', 'Un'), result('album', 'a1', 'Premier'), result('artist', 'p1', 'Anna')] },
						abc: { value: [track('t2', 'Deux'), result('album', 'a2', 'Second')] },
						abcd: { value: [track('t3', 'Trois')] }
					}
				}
			}
		});
		const { page } = opened;
		await go(page, 'ab');
		await page.click('[data-search-tab="albums"]');
		await page.waitForSelector('[data-search-section="albums"] [data-search-album="a1"]');
		await go(page, 'abc');
		await page.waitForSelector('[data-search-section="albums"] [data-search-album="a2"]');
		assert.equal(await page.getAttribute('[data-search-tab="albums"]', 'aria-selected'), 'true');
		await go(page, 'abcd');
		await page.waitForSelector('[data-search-tab="albums"]', { state: 'detached' });
		assert.equal(await page.locator('[data-search-section="albums"] [data-search-album]').count(), 0);
		assert.equal(await page.locator('[data-search-track]').count(), 0);
	});
});

describe('quick search versions', () => {
	it('shows one merged album with two version buttons, each opening its own', async () => {
		const albums = [result('album', 'loc', 'Élan'), result('album', 'srv', 'elan', { library_id: 2 })];
		const { page } = await searchPage({ merge: { sourceAll: true, serverEnabled: true }, fixtures: { search: { value: albums } } });
		await page.click('[data-quick-search-input]');
		await page.keyboard.type('el');
		await page.waitForSelector('[data-search-results] [data-search-row="album"] [data-version-picker]');
		assert.equal(await page.locator('[data-search-results] [data-search-row]').count(), 1);
		assert.deepEqual(await page.$$eval('[data-search-row] [data-version]', (els) => els.map((e) => e.dataset.version)), ['local', 'remote']);
		await page.click('[data-search-row] [data-version="remote"]');
		await waitInPage(page, () => location.pathname === '/library/2/albums/srv');
	});
});
