// The sidebar's pins in Debian's chromium with a fake shell: the hint card, the pinned albums and
// artists with their colours and portraits, the pinned-section menu, and the pin menu's toasts.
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
	total_tracks: 30,
	total_albums: 4,
	total_artists: 3,
	is_default: true,
	created_at: '2026-01-01 10:00:00',
	updated_at: null,
	server_id: null,
	server_name: null
};

const ALBUM = { kind: 'album', id: 'al1', title: 'Vespertine', subtitle: 'Björk', cover: null };
const ARTIST = { kind: 'artist', id: 'ar1', title: 'arvo Pärt', subtitle: null, cover: null };

// The hue the sidebar gives a title, worked out here on its own.
function hue(title) {
	let h = 0n;
	for (const unit of Array.from({ length: title.length }, (_, i) => title.charCodeAt(i))) h = (h * 31n + BigInt(unit)) % 2n ** 32n;
	return Number(h % 360n);
}

async function sidebar({ pins = { value: [] }, settings = {}, extra = {} } = {}) {
	const opened = await harness.open({
		fixtures: firstStartFixtures({
			get_all_settings: { value: { language: 'fr', ...settings } },
			get_libraries: { value: [LIB] },
			get_library: { value: LIB },
			get_albums: { value: [] },
			get_artists: { value: [] },
			get_library_dirs: { value: [] },
			get_library_last_scan: { value: null },
			get_library_stats: { value: { total_duration_sec: 0 } },
			get_library_pins: pins,
			...extra
		})
	});
	const { page } = opened;
	await page.goto(harness.url + '/');
	await waitInPage(page, () => document.getElementById('demarrage') === null && !!document.querySelector('[data-frame]'));
	await page.waitForSelector('[data-section="pins"] [data-pins]');
	await waitInPage(page, () => window.__kvFake.log.some((e) => e.name === 'get_library_pins' && e.end !== null));
	return opened;
}

const settingWrites = async (opened, key) =>
	(await opened.callLog()).filter((e) => e.name === 'set_setting' && e.args.key === key).map((e) => e.args.value);

// Every toast from now on, however short it shows.
const recordToasts = (page) =>
	page.evaluate(() => {
		window.__toasts = [];
		window.__kvAutomation.toasts.subscribe((list) => {
			for (const t of list) if (!window.__toasts.some((s) => s.id === t.id)) window.__toasts.push(t);
		});
	});

describe('pins section', () => {
	it('shows the hint card without pins, leads to a section and is dismissed for good', async () => {
		const opened = await sidebar();
		const { page } = opened;
		assert.deepEqual(await opened.callLog().then((log) => log.filter((e) => e.name === 'get_library_pins').map((e) => e.args)), [{ libraryId: 1 }]);
		await page.waitForSelector('[data-pins-hint]');
		assert.match(await page.textContent('[data-pins-hint]'), /Épinglez vos favoris/);
		assert.deepEqual(await page.$$eval('[data-pins-hint-go]', (els) => els.map((e) => e.textContent.trim())), ['Albums', 'Artistes']);
		assert.equal(await page.locator('[data-pinned]').count(), 0);
		await page.click('[data-pins-hint-go="artists"]');
		await waitInPage(page, () => location.pathname === '/library/1/artists');
		await page.click('[data-pins-hint-close]');
		await waitInPage(page, () => !document.querySelector('[data-pins-hint]'));
		assert.deepEqual(await settingWrites(opened, 'pins_hint_dismissed'), ['true']);
	});

	it('offers only the shown kinds, and no hint once a shown kind is pinned', async () => {
		const albumsOff = await sidebar({ settings: { show_pinned_albums: 'false' }, pins: { value: [ALBUM] } });
		await albumsOff.page.waitForSelector('[data-pins-hint]');
		assert.deepEqual(await albumsOff.page.$$eval('[data-pins-hint-go]', (els) => els.map((e) => e.dataset.pinsHintGo)), ['artists']);
		assert.equal(await albumsOff.page.locator('[data-pinned="album"]').count(), 0);

		const pinned = await sidebar({ pins: { value: [ARTIST] } });
		await pinned.page.waitForSelector('[data-pinned="artist"] [data-pin="ar1"]');
		assert.equal(await pinned.page.locator('[data-pins-hint]').count(), 0);
	});

	it('draws albums as rows and artists as round portraits, with the title hue without a picture', async () => {
		const opened = await sidebar({ pins: { value: [ALBUM, ARTIST] } });
		const { page } = opened;
		await page.waitForSelector('[data-pinned="album"] [data-pin="al1"]');
		assert.equal(await page.textContent('[data-pinned="album"] [data-section-header]'), 'Albums épinglés');
		assert.equal(await page.textContent('[data-pinned="artist"] [data-section-header]'), 'Artistes épinglés');
		assert.match(await page.textContent('[data-pin="al1"]'), /Vespertine\s*Album · Björk/);
		const colour = (sel) => page.$eval(sel, (e) => e.style.background);
		assert.equal(await colour('[data-pin="al1"] [data-pin-hue]'), `oklch(0.62 0.12 ${hue('Vespertine')})`);
		assert.equal(await page.textContent('[data-pin="ar1"] [data-pin-letter]'), 'A');
		assert.equal(await colour('[data-pin="ar1"] > span'), `oklch(0.62 0.12 ${hue('arvo Pärt')})`);
		// A portrait announced for the artist replaces the letter.
		await page.evaluate(() => window.__kvFake.emit('artist-image-ready', { artist_id: 'ar1', image_url: 'data:image/gif;base64,R0lGODlhAQABAAAAACw=' }));
		await page.waitForSelector('[data-pin="ar1"] [data-cover-image]');
		assert.equal(await page.locator('[data-pin="ar1"] [data-pin-letter]').count(), 0);
		// Clicking a pin opens its page, which marks it.
		await page.click('[data-pin="ar1"]');
		await waitInPage(page, () => location.pathname === '/library/1/artists/ar1');
		await page.waitForSelector('[data-pin="ar1"][data-pin-ring="true"]');
	});

	it('marks the pins of the playing track and pins its album from the section menu', async () => {
		const other = { kind: 'album', id: 'al2', title: 'Homogenic', subtitle: 'Björk', cover: null };
		const opened = await sidebar({
			pins: { sequence: [{ value: [other, ARTIST] }, { value: [other, ARTIST, ALBUM] }] },
			extra: {
				pin_album: { value: null },
				get_track_locations: { value: [{ path: '/m/a.flac', library_id: 1, library_track_id: 't1', artist_id: 'ar1', library_album_id: 'al1' }] }
			}
		});
		const { page } = opened;
		await page.waitForSelector('[data-pin="al2"]');
		await page.click('[data-pinned-options="album"]');
		await page.waitForSelector('[data-floating-menu="pinned-album"]');
		assert.equal(await page.isDisabled('[data-floating-menu="pinned-album"] [data-menu-item="pin-playing"]'), true);
		await page.keyboard.press('Escape');
		await page.waitForSelector('[data-floating-menu="pinned-album"]', { state: 'detached' });

		await recordToasts(page);
		await page.evaluate(() => window.__kvAutomation.player.player.update({ pathFile: '/m/a.flac', status: 'playing' }));
		await page.waitForSelector('[data-pin="ar1"][data-pin-ring="true"]');
		await page.click('[data-pinned-options="album"]');
		await page.waitForSelector('[data-floating-menu="pinned-album"] [data-menu-item="pin-playing"]:not([disabled])');
		assert.equal(await page.textContent('[data-floating-menu="pinned-album"] [data-menu-item="pin-playing"]'), "Épingler l'album en cours");
		await page.click('[data-floating-menu="pinned-album"] [data-menu-item="pin-playing"]');
		await page.waitForSelector('[data-pin="al1"][data-pin-playing="true"]');
		assert.deepEqual((await opened.callLog()).filter((e) => e.name === 'pin_album').map((e) => e.args), [{ libraryId: 1, albumId: 'al1' }]);
		await waitInPage(page, () => window.__toasts.some((t) => t.type === 'success' && t.title === 'Vespertine' && t.message === 'Épinglés'));
		assert.equal(await page.getAttribute('[data-pin="al2"]', 'data-pin-playing'), 'false');
	});

	it('hides a section from its menu', async () => {
		const opened = await sidebar({ pins: { value: [ALBUM, ARTIST] } });
		const { page } = opened;
		await page.click('[data-pinned-options="artist"]');
		await page.click('[data-floating-menu="pinned-artist"] [data-menu-item="hide-section"]');
		await waitInPage(page, () => !document.querySelector('[data-pinned="artist"]'));
		assert.deepEqual(await settingWrites(opened, 'show_pinned_artists'), ['false']);
		assert.equal(await page.locator('[data-pinned="album"] [data-pin="al1"]').count(), 1);
	});

	it('unpins from the pin menu with a toast, and the store reloads', async () => {
		const opened = await sidebar({
			pins: { sequence: [{ value: [ALBUM, ARTIST] }, { value: [ALBUM] }] },
			extra: { unpin_artist: { value: null } }
		});
		const { page } = opened;
		await recordToasts(page);
		await page.click('[data-pin="ar1"]', { button: 'right' });
		await page.waitForSelector('[data-pin-menu="artist"] [data-pin-toggle]');
		assert.equal((await page.textContent('[data-pin-menu="artist"] [data-pin-toggle]')).trim(), 'Retirer de la barre');
		await page.click('[data-pin-menu="artist"] [data-pin-toggle]');
		await waitInPage(page, () => !document.querySelector('[data-pinned="artist"]'));
		assert.deepEqual((await opened.callLog()).filter((e) => e.name === 'unpin_artist').map((e) => e.args), [{ libraryId: 1, artistId: 'ar1' }]);
		await waitInPage(page, () => window.__toasts.some((t) => t.type === 'success' && t.title === 'arvo Pärt' && t.message === 'Retiré de la barre latérale'));
		assert.deepEqual(opened.consoleLines.filter((l) => l.startsWith('pageerror')), []);
	});
});
