// The application frame in Debian's chromium with a fake shell: the quick search's delay and
// stale answers, the sidebar's section order and organise mode, the window buttons' calls.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { playlistFixtures } from './fake-bridge.js';
import { firstStartFixtures, pauseClock, useHarness, waitInPage } from './harness.mjs';

const harness = useHarness();

/** A started page in French with the frame shown; `settings` are the stored ones. */
async function framePage({ settings = {}, fixtures = {}, clock = false } = {}) {
	const opened = await harness.open({
		fixtures: firstStartFixtures({ get_all_settings: { value: { language: 'fr', ...settings } }, ...fixtures })
	});
	const { page } = opened;
	await page.goto(harness.url + '/');
	await waitInPage(page, () => document.getElementById('demarrage') === null && !!document.querySelector('[data-frame]'));
	if (clock) await pauseClock(page);
	return opened;
}

const calls = async (opened, name) => (await opened.callLog()).filter((e) => e.name === name);
const settingWrites = async (opened, key) =>
	(await calls(opened, 'set_setting')).filter((e) => e.args.key === key).map((e) => e.args.value);
const sections = (page) => page.$$eval('[data-sidebar-list] [data-section]', (els) => els.map((e) => e.dataset.section));
const organizeBlocks = (page) => page.$$eval('[data-organize-section]', (els) => els.map((e) => e.dataset.organizeSection));

/**
 * Whether the middle of the first result row is that row on screen (nothing clips or covers it),
 * and the list lies under the search field, as wide as it.
 */
const shownList = (page) =>
	page.evaluate(() => {
		const row = document.querySelector('[data-search-row]').getBoundingClientRect();
		const list = document.querySelector('[data-search-results]').getBoundingClientRect();
		const field = document.querySelector('[data-quick-search] > div').getBoundingClientRect();
		const at = document.elementFromPoint(row.left + row.width / 2, row.top + row.height / 2);
		const hit = row.width > 0 && row.height > 0 && !!at?.closest('[data-search-row]');
		const under = list.top >= field.bottom && Math.abs(list.left - field.left) < 1 && Math.abs(list.width - field.width) < 1;
		return { hit, under };
	});

describe('quick search', () => {
	it('waits 200 ms after the last key, needs two characters and ignores an older answer', async () => {
		const old = { id: '1', result_type: 'track', title: 'Ancien', subtitle: null, thumbnail_path: null, path: '/m/a.flac', library_id: 1 };
		const fresh = { ...old, id: '2', title: 'Nouveau' };
		const opened = await framePage({
			clock: true,
			fixtures: { search: { sequence: [{ value: [old], delay: 300 }, { value: [fresh], delay: 0 }] } }
		});
		const { page } = opened;
		assert.equal(await page.textContent('[data-search-hint]'), 'Ctrl K');
		await page.click('[data-quick-search-input]');
		await page.keyboard.type('a');
		await page.clock.runFor(1000);
		assert.equal((await calls(opened, 'search')).length, 0);
		await page.keyboard.type('b');
		await page.clock.runFor(199);
		assert.equal((await calls(opened, 'search')).length, 0);
		await page.clock.runFor(1);
		assert.deepEqual((await calls(opened, 'search')).map((e) => e.args), [{ query: 'ab', limit: 10, profilId: 1, sourceId: null }]);
		assert.equal(await page.isVisible('[data-search-spinner]'), true);
		// The second answer comes first; the first one, for "ab", lands later and is dropped.
		await page.keyboard.type('c');
		await page.clock.runFor(210);
		await page.waitForSelector('[data-search-results]');
		await page.clock.runFor(400);
		assert.deepEqual(await page.$$eval('[data-search-title]', (els) => els.map((e) => e.textContent)), ['Nouveau']);
		assert.deepEqual(await shownList(page), { hit: true, under: true });
		// In a narrow window the list still shows and follows the field.
		await page.setViewportSize({ width: 600, height: 700 });
		await waitInPage(page, () => !!document.querySelector('[data-menu-button]'));
		await page.clock.runFor(50);
		assert.deepEqual(await shownList(page), { hit: true, under: true });
		await page.setViewportSize({ width: 1280, height: 900 });
		assert.deepEqual((await calls(opened, 'search')).map((e) => e.args.query), ['ab', 'abc']);
		assert.equal(await page.isVisible('[data-search-spinner]'), false);
		// Enter without a highlighted row goes to the search page.
		await page.keyboard.press('Enter');
		await waitInPage(page, () => location.pathname === '/search');
		assert.equal(await page.evaluate(() => location.search), '?q=abc');
	});
});

describe('sidebar sections', () => {
	it('read the stored order, keep known keys and show a section only when it applies', async () => {
		const opened = await framePage({ settings: { sidebar_order: '["pins","bogus"]', podcasts: 'true' } });
		const { page } = opened;
		assert.deepEqual(await sections(page), ['playlists', 'online']);
		await page.evaluate(() =>
			window.__kvAutomation.frame.frameLibrary.set({ loaded: true, count: 1, selected: { id: 4, name: 'Maison', serverId: null }, singleServerSource: false })
		);
		await waitInPage(page, () => document.querySelectorAll('[data-sidebar-list] [data-section]').length === 3);
		assert.deepEqual(await sections(page), ['pins', 'playlists', 'online']);
	});

	it('move the first shown section below the second past a hidden one', async () => {
		const opened = await framePage({ settings: { sidebar_order: '["playlists","pins","online"]', radios: 'true' } });
		const { page } = opened;
		await page.click('[data-playlists-options]');
		await page.click('[data-menu-item="organize"]');
		assert.deepEqual(await organizeBlocks(page), ['playlists', 'online']);
		assert.equal(await page.$('[data-organize-section="playlists"] [data-move-up]'), null);
		await page.click('[data-organize-section="playlists"] [data-move-down]');
		await waitInPage(page, () => document.querySelector('[data-organize-section]')?.dataset.organizeSection === 'online');
		assert.deepEqual(await settingWrites(opened, 'sidebar_order'), ['["pins","online","playlists"]']);
		await page.click('[data-organize-done]');
		assert.deepEqual(await sections(page), ['online', 'playlists']);
	});

	it('drag sections and playlist entries by their handles', async () => {
		const pinned = (id, name) => ({ id, name, description: null, color: '#22c55e', icon: 'mynaui:music', track_count: 1, position: id, pinned: true, is_smart: false, is_mix: false, server_id: null, source_id: 0, created_at: '', updated_at: '' });
		const opened = await framePage({
			settings: { podcasts: 'true', show_recent_in_playlists: 'false', sidebar_playlists_order: '["liked","playlist:3","playlist:7"]' },
			fixtures: playlistFixtures([pinned(3, 'Route'), pinned(7, 'Soir')])
		});
		const { page } = opened;
		await page.waitForSelector('[data-playlist-entry="playlist:7"]');
		await page.evaluate(() => {
			const f = window.__kvAutomation.frame;
			window.__kvReordered = [];
			f.frameHooks.update((h) => ({ ...h, reorderPlaylists: (ids) => window.__kvReordered.push(ids) }));
			f.sidebarOrganize.set(true);
		});
		await page.waitForSelector('[data-organize]');
		const drag = async (from, to) => {
			const a = await page.locator(from).boundingBox();
			const b = await page.locator(to).boundingBox();
			await page.mouse.move(a.x + a.width / 2, a.y + a.height / 2);
			await page.mouse.down();
			for (let i = 1; i <= 5; i++) await page.mouse.move(a.x + a.width / 2, a.y + ((b.y + b.height / 2 - a.y) * i) / 5);
			await page.mouse.up();
		};
		await drag('[data-organize-section="online"] [data-organize-handle="sections"]', '[data-organize-section="playlists"]');
		assert.deepEqual(await settingWrites(opened, 'sidebar_order'), ['["online","playlists","pins"]']);
		await waitInPage(page, () => document.querySelector('[data-organize-section]')?.dataset.organizeSection === 'online');
		await drag('[data-organize-entry="playlist:7"] [data-organize-handle]', '[data-organize-entry="liked"]');
		assert.deepEqual(await settingWrites(opened, 'sidebar_playlists_order'), ['["playlist:7","liked","playlist:3"]']);
		assert.deepEqual(await page.evaluate(() => window.__kvReordered), [[7, 3]]);
	});
});

describe('sidebar scan line', () => {
	it('shows a folder whose import was cut off as stopped, a running import, then the new state', async () => {
		const folder = { id: 'd1', library_id: 4, path: '/m', name: 'm', is_active: true, scan_status: 'cancelled' };
		const opened = await framePage({
			fixtures: {
				get_library_last_scan: { sequence: [{ value: null }, { value: '2025-01-01T10:00:00Z' }] },
				get_library_dirs: { sequence: [{ value: [folder] }, { value: [{ ...folder, scan_status: 'completed' }] }] },
				// The end of an import reloads the library list, which the frame then follows.
				get_libraries: {
					sequence: [{ value: [] }, { value: [{ id: 4, profil_id: 1, name: 'Maison', description: null, total_tracks: 4, total_albums: 1, total_artists: 1, is_default: true, server_id: null, server_name: null }] }]
				}
			}
		});
		const { page } = opened;
		await page.evaluate(() =>
			window.__kvAutomation.frame.frameLibrary.set({ loaded: true, count: 1, selected: { id: 4, name: 'Maison', serverId: null }, singleServerSource: false })
		);
		await waitInPage(page, () => document.querySelector('[data-scan-dot]')?.dataset.scanDot === 'stopped');
		assert.equal(await page.textContent('[data-scan-text]'), 'Import arrêté');
		assert.deepEqual((await calls(opened, 'get_library_dirs')).map((e) => e.args), [{ libraryId: 4 }]);
		await page.evaluate(() => window.__kvFake.emit('import-progress', { current: 1, total: 4, percent: 25, file_name: 'a.flac' }));
		await waitInPage(page, () => document.querySelector('[data-scan-dot]')?.dataset.scanDot === 'scanning');
		await page.evaluate(() => window.__kvFake.emit('import-complete', { total: 4, cancelled: false }));
		// The scan's end reads the folders and the last scan again.
		await waitInPage(page, () => document.querySelector('[data-scan-dot]')?.dataset.scanDot === 'scanned');
		assert.match(await page.textContent('[data-scan-text]'), /^Scannée /);
		// Read again at the end, and once more as the frame follows the reloaded list: always library 4.
		const reads = await calls(opened, 'get_library_dirs');
		assert.ok(reads.length >= 2);
		assert.ok(reads.every((e) => e.args.libraryId === 4));
	});
});

describe('window buttons', () => {
	const closes = [
		{ minimize_to_tray: 'true', tray: false, call: 'plugin:window|minimize' },
		{ minimize_to_tray: 'true', tray: true, call: 'plugin:window|hide' },
		{ minimize_to_tray: 'false', tray: true, call: 'plugin:window|close' }
	];
	for (const c of closes) {
		it(`close with minimize_to_tray ${c.minimize_to_tray} and ${c.tray ? 'a' : 'no'} tray icon calls ${c.call}`, async () => {
			const opened = await framePage({
				settings: { minimize_to_tray: c.minimize_to_tray, window_controls_style: 'linux' },
				fixtures: {
					'plugin:tray|is_icon_shown': { value: c.tray },
					'plugin:window|minimize': { value: null },
					'plugin:window|hide': { value: null },
					'plugin:window|close': { value: null }
				}
			});
			await opened.page.click('[data-window-button="close"]');
			await waitInPage(opened.page, (n) => window.__kvFake.log.some((e) => e.name === n && e.outcome === 'ok'), c.call);
			const names = (await opened.callLog()).map((e) => e.name).filter((n) => /^plugin:(tray|window\|(minimize|hide|close))/.test(n));
			assert.deepEqual(names, c.minimize_to_tray === 'true' ? ['plugin:tray|is_icon_shown', c.call] : [c.call]);
			assert.deepEqual((await calls(opened, c.call))[0].args, { label: 'main' });
		});
	}

	it('minimise, maximise and follow the maximised state after a resize', async () => {
		const opened = await framePage({
			settings: { window_controls_style: 'windows', window_controls_position: 'left' },
			fixtures: {
				'plugin:window|minimize': { value: null },
				'plugin:window|toggle_maximize': { value: null },
				'plugin:window|is_maximized': { sequence: [{ value: false }, { value: true }] }
			}
		});
		const { page } = opened;
		const order = () => page.$$eval('[data-window-button]', (els) => els.map((e) => e.dataset.windowButton));
		// The player fills the mini-player hook; without it the button goes.
		await waitInPage(page, () => document.querySelectorAll('[data-window-button]').length === 4);
		assert.deepEqual(await order(), ['minimize', 'maximize', 'close', 'mini']);
		await page.evaluate(() => window.__kvAutomation.frame.frameHooks.update((h) => ({ ...h, enterMiniPlayer: undefined })));
		await waitInPage(page, () => document.querySelectorAll('[data-window-button]').length === 3);
		assert.deepEqual(await order(), ['minimize', 'maximize', 'close']);
		assert.equal(await page.getAttribute('[data-window-button="maximize"]', 'aria-label'), 'Maximiser');
		assert.equal(await page.getAttribute('[data-history-back]', 'title'), 'Précédent');
		assert.equal(await page.getAttribute('[data-history-forward]', 'title'), 'Suivant');
		assert.equal(await page.evaluate(() => document.documentElement.lang), 'fr');
		await page.click('[data-window-button="minimize"]');
		await page.click('[data-window-button="maximize"]');
		await waitInPage(page, () => window.__kvFake.log.some((e) => e.name === 'plugin:window|toggle_maximize'));
		assert.equal(await page.getAttribute('[data-window-controls]', 'data-maximized'), 'false');
		await page.evaluate(() => window.__kvFake.emit('shell:resized', { width: 1600, height: 1000 }));
		await waitInPage(page, () => document.querySelector('[data-window-controls]')?.dataset.maximized === 'true');
		assert.equal((await calls(opened, 'plugin:window|minimize')).length, 1);
		// The title bar and its empty areas move the window.
		assert.equal(await page.evaluate(() => document.querySelector('[data-title-bar]').hasAttribute('data-kv-drag-region')), true);
	});
});
