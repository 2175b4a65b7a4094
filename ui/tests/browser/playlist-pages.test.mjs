// The playlist, liked and recent pages in Debian's chromium with a fake shell: play-all and
// shuffle orders, reloads on the store's record, late loads, removal by playlist item, the
// delete modal's user text, and clearing the history.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { playlistFixtures, playlistTrackFixtures } from './fake-bridge.js';
import { firstStartFixtures, useHarness, waitInPage } from './harness.mjs';

const harness = useHarness();

const playlist = (id, name, more = {}) => ({
	id,
	profil_id: 1,
	name,
	description: null,
	color: '#f59e0b',
	icon: 'mynaui:star',
	track_count: 3,
	position: id,
	pinned: true,
	is_smart: false,
	is_mix: false,
	server_id: null,
	source_id: 0,
	created_at: '2026-01-01 10:00:00',
	updated_at: '2026-01-01 10:00:00',
	...more
});

const track = (id, title, item, more = {}) => ({ id, path: `/m/${id}.flac`, title, artist: 'Artiste', album: 'Album', duration: 180, item, ...more });
// Received order b, c, a; by title: a (Alpha), b (Bravo), c (Charlie).
const THREE = [track('b', 'Bravo', 102), track('c', 'Charlie', 103), track('a', 'Alpha', 101)];

/** A started page in French at `path`; toasts and the entries handed to the player are kept. */
async function open({ path, playlists = [], tracks = {}, fixtures = {}, view = 'grid' }) {
	const opened = await harness.open({
		storage: { viewMode: view },
		fixtures: firstStartFixtures({
			get_all_settings: { value: { language: 'fr' } },
			...playlistFixtures(playlists),
			...playlistTrackFixtures(tracks),
			...fixtures
		})
	});
	const { page } = opened;
	await page.goto(harness.url + path);
	await waitInPage(page, () => document.getElementById('demarrage') === null && !!window.__kvAutomation && !!document.querySelector('[data-frame]'));
	await page.evaluate(() => {
		window.__kvToasts = [];
		window.__kvAutomation.toasts.subscribe((list) => {
			for (const t of list) if (!window.__kvToasts.some((k) => k.id === t.id)) window.__kvToasts.push(t);
		});
		window.__kvPlayed = [];
		const lecture = window.__kvAutomation.library.libraryStore;
		const done = () => Promise.resolve();
		window.__kvAutomation.library.setPlaybackPort({
			playFromList: done,
			selectFromList: done,
			playEntries: (entries) => (window.__kvPlayed.push(entries.map((e) => e.path)), done()),
			playNext: done,
			enqueue: done,
			dropPaths: done,
			lecture,
			playStats: lecture
		});
	});
	return opened;
}

const calls = async (opened, name) => (await opened.callLog()).filter((e) => e.name === name);
const toastsSeen = (page) => page.evaluate(() => window.__kvToasts.map(({ type, title, message }) => ({ type, title, message })));
// Ids in shown order: grid cards by their position (the grid fills column by column), table rows as laid out.
const SHOWN_IDS = `(s) => {
	const els = [...document.querySelectorAll(s)];
	if (s === '[data-playlist-track]') els.sort((a, b) => Number(a.dataset.position) - Number(b.dataset.position));
	return els.map((e) => e.getAttribute(s.slice(1, -1)));
}`;
const shownIds = (page, selector) => page.evaluate(([fn, s]) => (0, eval)(fn)(s), [SHOWN_IDS, selector]);
const gridIds = (page) => shownIds(page, '[data-playlist-track]');
const listIds = (page) => shownIds(page, '[data-track-row]');
const rowsShown = (page, want, selector = '[data-playlist-track]') =>
	waitInPage(page, ([fn, w, s]) => (0, eval)(fn)(s).join(' ') === w, [SHOWN_IDS, want, selector]);
const played = (page) => page.evaluate(() => window.__kvPlayed);

describe('playing a playlist', () => {
	const orders = [
		{ name: 'play-all follows the order received', sort: [], want: ['b', 'c', 'a'] },
		{ name: 'play-all follows the title sort', sort: ['title'], want: ['a', 'b', 'c'] },
		{ name: 'play-all follows the reversed order', sort: ['order'], want: ['a', 'c', 'b'] }
	];
	for (const c of orders) {
		it(c.name, async () => {
			const { page } = await open({ path: '/playlist/5', playlists: [playlist(5, 'Soir')], tracks: { 5: THREE } });
			await rowsShown(page, 'b c a');
			for (const key of c.sort) {
				await page.click('[data-sort-button]');
				await page.click(`[data-sort-menu] [data-sort="${key}"]`);
			}
			await rowsShown(page, c.want.join(' '));
			await page.click('[data-play-all]');
			await waitInPage(page, () => window.__kvPlayed.length === 1);
			assert.deepEqual(await played(page), [c.want.map((id) => `/m/${id}.flac`)]);
		});
	}

	it('shuffles a permutation of the order received, whatever the sort shown', async () => {
		const { page } = await open({ path: '/playlist/5', playlists: [playlist(5, 'Soir')], tracks: { 5: THREE } });
		await rowsShown(page, 'b c a');
		await page.click('[data-sort-button]');
		await page.click('[data-sort-menu] [data-sort="title"]');
		await rowsShown(page, 'a b c');
		// With every draw at the top, the shuffle keeps each item in its place.
		await page.evaluate(() => (Math.random = () => 0.999999));
		await page.click('[data-shuffle]');
		await waitInPage(page, () => window.__kvPlayed.length === 1);
		assert.deepEqual(await played(page), [['/m/b.flac', '/m/c.flac', '/m/a.flac']]);
	});
});

describe('loading a playlist', () => {
	it('reloads when the store\'s record changes, not on the first record seen', async () => {
		const opened = await open({ path: '/playlist/5', playlists: [playlist(5, 'Soir')], tracks: { 5: THREE } });
		const { page } = opened;
		await rowsShown(page, 'b c a');
		await waitInPage(page, () => document.querySelector('[data-hero-title]')?.textContent === 'Soir');
		await waitInPage(page, () => window.__kvFake.log.some((e) => e.name === 'get_playlists' && e.outcome === 'ok'));
		assert.equal((await calls(opened, 'get_playlist_tracks_view')).length, 1);
		await page.evaluate(() => {
			window.__kvPlaylistTracks['5'].push({ id: 'd', path: '/m/d.flac', title: 'Delta', item: 104 });
			Object.assign(window.__kvPlaylists[0], { track_count: 4, updated_at: '2026-02-01 10:00:00' });
			return window.__kvAutomation.playlists.playlistStore.refresh();
		});
		await rowsShown(page, 'b c a d');
		assert.equal((await calls(opened, 'get_playlist_tracks_view')).length, 2);
		assert.deepEqual((await calls(opened, 'get_playlist')).map((e) => e.args), [{ playlistId: 5 }, { playlistId: 5 }]);
	});

	it('drops a load answered after a newer one', async () => {
		const newer = THREE.map(({ item, ...row }) => ({ ...row, title: `${row.title} 2` }));
		const opened = await open({
			path: '/playlist/5',
			playlists: [playlist(5, 'Soir')],
			tracks: { 5: THREE },
			fixtures: { get_playlist_tracks_view: { sequence: [{ held: true, value: [newer[0]] }, { value: newer }] } }
		});
		const { page } = opened;
		await waitInPage(page, () => window.__kvFake.log.some((e) => e.name === 'get_playlists' && e.outcome === 'ok'));
		await page.evaluate(() => {
			Object.assign(window.__kvPlaylists[0], { updated_at: '2026-02-01 10:00:00' });
			return window.__kvAutomation.playlists.playlistStore.refresh();
		});
		await rowsShown(page, 'b c a');
		assert.equal(await page.evaluate(() => window.__kvFake.release('get_playlist_tracks_view')), 1);
		await waitInPage(page, () => window.__kvFake.log.filter((e) => e.name === 'get_playlist_tracks_view').every((e) => e.outcome === 'ok'));
		// One more page round trip: the late answer has been handled.
		await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => r())));
		assert.equal(await gridIds(page).then((ids) => ids.join(' ')), 'b c a');
		assert.deepEqual(await page.$$eval('[data-playlist-track]', (els) => els.map((e) => e.querySelector('[data-track-title]').textContent).sort()), ['Alpha 2', 'Bravo 2', 'Charlie 2']);
	});
});

describe('removing a track', () => {
	it('goes by playlist_item_id, then drops the row and refreshes the store', async () => {
		const opened = await open({ path: '/playlist/5', playlists: [playlist(5, 'Soir')], tracks: { 5: THREE }, view: 'list' });
		const { page } = opened;
		await rowsShown(page, 'b c a', '[data-track-row]');
		const before = (await calls(opened, 'get_playlists')).length;
		await page.click('[data-track-row="c"] [data-row-title]', { button: 'right' });
		await page.click('[data-row-menu] [data-menu-entry="remove"]');
		await rowsShown(page, 'b a', '[data-track-row]');
		assert.deepEqual((await calls(opened, 'remove_track_from_playlist')).map((e) => e.args), [{ playlistItemId: 103 }]);
		await waitInPage(page, (n) => window.__kvFake.log.filter((e) => e.name === 'get_playlists').length > n, before);
		assert.deepEqual(await listIds(page), ['b', 'a']);
	});
});

describe('deleting a playlist', () => {
	it('shows a name written as markup as typed, and deletes on confirmation', async () => {
		const opened = await open({ path: '/playlist/5', playlists: [playlist(5, '<b>x</b>')], tracks: { 5: THREE } });
		const { page } = opened;
		await rowsShown(page, 'b c a');
		await page.click('[data-playlist-delete]');
		await page.waitForSelector('[data-playlist-delete-dialog]');
		assert.equal(await page.textContent('[data-delete-text]'), 'La playlist <b>x</b> et ses 3 morceaux seront retirés.');
		assert.equal(await page.textContent('[data-delete-name]'), '<b>x</b>');
		assert.equal(await page.$$eval('[data-delete-name] b', (els) => els.length), 0);
		await page.click('[data-dialog-submit]');
		await page.waitForURL((url) => url.pathname === '/playlists');
		assert.deepEqual((await calls(opened, 'delete_playlist')).map((e) => e.args), [{ playlistId: 5 }]);
	});
});

describe('liked page', () => {
	it('keeps a liked path the library does not know, titled from its record', async () => {
		const { page } = await open({
			path: '/playlist/liked',
			fixtures: {
				get_tracks_liked: { value: [{ path: '/m/gone.flac', title: 'Parti' }, { path: '/m/a.flac' }, { path: '/m/gone.flac' }] },
				get_tracks_view_by_paths: { value: [{ id: 'a', path: '/m/a.flac', title: 'Alpha' }] }
			}
		});
		await rowsShown(page, 'path:/m/gone.flac a');
		assert.deepEqual(await page.$$eval('[data-track-title]', (els) => els.map((e) => e.textContent).sort()), ['Alpha', 'Parti']);
	});
});

describe('clearing the history', () => {
	const records = [{ path: '/m/a.flac', title: 'Alpha' }, { path: '/m/z.flac', title: 'Zoulou' }];
	const views = { value: [{ id: 'a', path: '/m/a.flac', title: 'Alpha' }] };

	it('asks twice, then empties the page at once with the toast', async () => {
		const opened = await open({
			path: '/playlist/recent',
			fixtures: { get_recent_files: { value: records }, get_tracks_view_by_paths: views, clear_recent_files: { held: true, value: null } }
		});
		const { page } = opened;
		await rowsShown(page, 'a path:/m/z.flac');
		await page.click('[data-clear-history="ask"]');
		await page.waitForSelector('[data-clear-history="confirm"]');
		assert.equal((await calls(opened, 'clear_recent_files')).length, 0);
		await page.click('[data-clear-history="confirm"]');
		await page.waitForSelector('[data-track-list-empty]');
		assert.deepEqual(await toastsSeen(page), [{ type: 'success', title: 'Historique vidé', message: 'Les titres récents ont été supprimés' }]);
		assert.deepEqual((await calls(opened, 'clear_recent_files')).map((e) => e.outcome), ['pending']);
		assert.equal(await page.evaluate(() => window.__kvFake.release('clear_recent_files')), 1);
	});

	it('brings the rows back with an error toast when the backend refuses', async () => {
		const { page } = await open({
			path: '/playlist/recent',
			fixtures: { get_recent_files: { value: records }, get_tracks_view_by_paths: views, clear_recent_files: { error: 'database is locked' } }
		});
		await rowsShown(page, 'a path:/m/z.flac');
		await page.click('[data-clear-history="ask"]');
		await page.click('[data-clear-history="confirm"]');
		await waitInPage(page, () => window.__kvToasts.some((t) => t.type === 'error'));
		await rowsShown(page, 'a path:/m/z.flac');
		assert.deepEqual(await toastsSeen(page), [
			{ type: 'success', title: 'Historique vidé', message: 'Les titres récents ont été supprimés' },
			{ type: 'error', title: 'Erreur', message: 'database is locked' }
		]);
	});
});
