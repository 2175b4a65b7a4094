// The playlists in Debian's chromium with a fake shell: the create dialog's name error, the edit
// dialog on an unknown colour, the two-click delete from the sidebar, M3U import toasts and the
// sidebar's organise mode.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { playlistFixtures } from './fake-bridge.js';
import { firstStartFixtures, useHarness, waitInPage } from './harness.mjs';

const harness = useHarness();

const playlist = (id, name, more = {}) => ({
	id,
	profil_id: 1,
	name,
	description: null,
	color: '#22c55e',
	icon: 'mynaui:music',
	track_count: 2,
	position: id,
	pinned: true,
	is_smart: false,
	is_mix: false,
	server_id: null,
	source_id: 0,
	created_at: `2026-01-0${id} 10:00:00`,
	updated_at: `2026-01-0${id} 10:00:00`,
	...more
});

/** A started page in French at `path` with the playlists given; every toast pushed is kept. */
async function playlistsPage({ path = '/playlists', playlists = [], settings = {}, fixtures = {} } = {}) {
	const opened = await harness.open({
		fixtures: firstStartFixtures({
			get_all_settings: { value: { language: 'fr', ...settings } },
			...playlistFixtures(playlists, fixtures)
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
	});
	return opened;
}

const calls = async (opened, name) => (await opened.callLog()).filter((e) => e.name === name);
const toastsSeen = (page) => page.evaluate(() => window.__kvToasts.map(({ type, title, message }) => ({ type, title, message })));

describe('create dialog', () => {
	it('words a name conflict under the name field', async () => {
		const opened = await playlistsPage({ fixtures: { create_playlist: { error: 'UNIQUE constraint failed: playlists.profil_id, playlists.name' } } });
		const { page } = opened;
		await page.click('[data-playlists-page] [data-new-playlist]');
		await page.fill('#pl_name', 'Route');
		await page.click('[data-playlist-form="create"] [data-dialog-submit]');
		await page.waitForSelector('[data-form-error]');
		assert.equal((await page.textContent('[data-form-error]')).trim(), 'Une playlist avec ce nom existe déjà');
		const [field, error] = await Promise.all([page.locator('#pl_name').boundingBox(), page.locator('[data-form-error]').boundingBox()]);
		assert.ok(error.y >= field.y + field.height && Math.abs(error.x - field.x) < 1, 'the message sits under the field');
		assert.equal((await calls(opened, 'create_playlist')).length, 1);
		assert.equal(await page.inputValue('#pl_name'), 'Route');
	});
});

describe('edit dialog', () => {
	it('starts on palette colour 0 and icon 0 for a colour and icon outside the lists, drawn safely', async () => {
		const odd = playlist(4, 'Étrange', { color: 'url(javascript:1)', icon: 'mynaui:nothing-here' });
		const { page } = await playlistsPage({ playlists: [odd] });
		const card = page.locator('[data-playlist-card="4"]');
		await card.waitFor();
		assert.equal(await card.locator('[data-playlist-cover]').getAttribute('data-color'), '#8b5cf6');
		await card.click({ button: 'right' });
		await page.click('[data-playlist-menu="4"] [data-menu-entry="edit"]');
		await page.waitForSelector('[data-playlist-form="edit"]');
		assert.equal(await page.inputValue('#pl_edit_name'), 'Étrange');
		const checked = (what) => page.$$eval(`[data-playlist-form="edit"] [${what}][aria-checked="true"]`, (els) => els.map((e) => e.getAttribute(e.hasAttribute('data-swatch') ? 'data-swatch' : 'data-icon-choice')));
		assert.deepEqual(await checked('data-swatch'), ['0']);
		assert.deepEqual(await checked('data-icon-choice'), ['0']);
	});
});

describe('playlist menu', () => {
	it('deletes the open playlist from the sidebar in two clicks and leaves its page for /', async () => {
		const opened = await playlistsPage({ path: '/playlist/5', playlists: [playlist(5, 'Soir'), playlist(6, 'Route')] });
		const { page } = opened;
		const entry = page.locator('[data-playlist-entry="playlist:5"] [data-sidebar-row]');
		await entry.click({ button: 'right' });
		const item = page.locator('[data-playlist-menu="5"] [data-menu-entry="delete"]');
		await item.click();
		assert.equal((await item.textContent()).trim(), 'Supprimer\u202f?');
		assert.equal((await calls(opened, 'delete_playlist')).length, 0);
		await item.click();
		await page.waitForURL((url) => url.pathname === '/');
		assert.deepEqual((await calls(opened, 'delete_playlist')).map((e) => e.args), [{ playlistId: 5 }]);
		await page.locator('[data-playlist-entry="playlist:5"]').waitFor({ state: 'detached' });
		assert.deepEqual(await toastsSeen(page), [{ type: 'success', title: 'Soir', message: 'Playlist supprimée' }]);
	});
});

describe('M3U import', () => {
	it('gives one toast per file, titled with its playlist: two successes and one error', async () => {
		const paths = ['/m/route.m3u', '/m/soir.m3u8', '/m/vide.m3u'];
		const results = [
			{ name: 'Route', added: 3, missing: 1 },
			{ name: 'Soir', added: 2, missing: 0 },
			{ name: 'Vide', added: 0, missing: 4 }
		];
		const opened = await playlistsPage({ fixtures: { 'plugin:dialog|open': { value: paths }, playlist_import_m3u: { value: results } } });
		const { page } = opened;
		await page.click('[data-import-m3u]');
		await waitInPage(page, () => window.__kvToasts.length === 3);
		assert.deepEqual(await toastsSeen(page), [
			{ type: 'success', title: 'Route', message: '3 titres retrouvés · 1 absent de la bibliothèque' },
			{ type: 'success', title: 'Soir', message: '2 titres retrouvés' },
			{ type: 'error', title: 'Vide', message: '0 titres retrouvés · 4 absents de la bibliothèque' }
		]);
		const [chooser] = await calls(opened, 'plugin:dialog|open');
		assert.deepEqual(chooser.args.options.filters, [{ name: 'M3U', extensions: ['m3u', 'm3u8'] }]);
		assert.deepEqual((await calls(opened, 'playlist_import_m3u')).map((e) => e.args), [{ profilId: 1, paths }]);
		assert.ok((await calls(opened, 'get_playlists')).length >= 2, 'the list loads again');
	});
});

describe('row menu', () => {
	it('unfolds the classic playlists of the row\'s source and adds the row to the one chosen', async () => {
		const opened = await playlistsPage({
			path: '/',
			playlists: [playlist(3, 'Route'), playlist(4, 'Auto', { is_smart: true }), playlist(8, 'Serveur', { source_id: 7 })],
			fixtures: { add_track_to_playlist: { value: null }, can_write_tags: { value: false } }
		});
		const { page } = opened;
		await page.evaluate(() => {
			const row = (id, path) => ({ id, path, title: `Morceau ${id}`, artist: 'Artiste', duration: 60 });
			window.__kvAutomation.mount('TrackTable', { libraryId: 3, rows: [row('12', '/m/12.flac'), row('r1', 'remote://7/abc')], columns: ['index', 'title'] });
		});
		const choices = async (id) => {
			await page.click(`[data-track-row="${id}"] [data-row-title]`, { button: 'right' });
			await page.click('[data-row-menu] [data-menu-entry="add_to_playlist"]');
			return page.$$eval('[data-row-menu] [data-playlist-choice]', (els) => els.map((e) => e.dataset.playlistChoice));
		};
		assert.deepEqual(await choices('r1'), ['new', '8']);
		await page.mouse.click(3, 3);
		await waitInPage(page, () => !document.querySelector('[data-row-menu]'));
		assert.deepEqual(await choices('12'), ['new', '3']);
		const before = (await calls(opened, 'get_playlists')).length;
		await page.click('[data-row-menu] [data-playlist-choice="3"]');
		await waitInPage(page, () => window.__kvToasts.length === 1);
		assert.deepEqual((await calls(opened, 'add_track_to_playlist')).map((e) => e.args), [{ playlistId: 3, path: '/m/12.flac', libraryTrackId: '12' }]);
		assert.deepEqual(await toastsSeen(page), [{ type: 'success', title: 'Ajouté', message: 'Ajouté à Route' }]);
		assert.equal((await calls(opened, 'get_playlists')).length, before + 1);
	});
});

describe('sidebar organise mode', () => {
	it('moves liked with the setting alone, and a playlist with reorder_playlists too', async () => {
		const opened = await playlistsPage({
			path: '/',
			playlists: [playlist(3, 'Route'), playlist(7, 'Soir'), playlist(9, 'Cachée', { pinned: false })],
			settings: { show_recent_in_playlists: 'false' }
		});
		const { page } = opened;
		await page.locator('[data-playlist-entry="liked"]').waitFor();
		await page.evaluate(() => window.__kvAutomation.frame.sidebarOrganize.set(true));
		await page.waitForSelector('[data-organize-entry="liked"]');
		const drag = async (from, to) => {
			const a = await page.locator(`[data-organize-entry="${from}"] [data-organize-handle]`).boundingBox();
			const b = await page.locator(`[data-organize-entry="${to}"]`).boundingBox();
			await page.mouse.move(a.x + a.width / 2, a.y + a.height / 2);
			await page.mouse.down();
			for (let i = 1; i <= 5; i++) await page.mouse.move(a.x + a.width / 2, a.y + a.height / 2 + ((b.y + b.height / 2 - a.y - a.height / 2) * i) / 5);
			await page.mouse.up();
		};
		const writes = async () => (await calls(opened, 'set_setting')).filter((e) => e.args.key === 'sidebar_playlists_order').map((e) => e.args.value);
		const order = () => page.$$eval('[data-organize-entry]', (els) => els.map((e) => e.dataset.organizeEntry).join(' '));

		await drag('liked', 'playlist:3');
		assert.deepEqual(await writes(), ['["liked","playlist:3","playlist:7"]']);
		await waitInPage(page, () => [...document.querySelectorAll('[data-organize-entry]')].map((e) => e.dataset.organizeEntry)[0] === 'liked');
		assert.equal((await calls(opened, 'reorder_playlists')).length, 0);

		await drag('playlist:7', 'playlist:3');
		assert.deepEqual(await writes(), ['["liked","playlist:3","playlist:7"]', '["liked","playlist:7","playlist:3"]']);
		await waitInPage(page, () => window.__kvFake.log.some((e) => e.name === 'reorder_playlists'));
		assert.deepEqual((await calls(opened, 'reorder_playlists')).map((e) => e.args), [{ profilId: 1, ids: [7, 3, 9] }]);
		assert.equal(await order(), 'liked playlist:7 playlist:3');
	});
});
