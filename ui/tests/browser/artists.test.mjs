// The artists list in Debian's chromium with a fake shell: the delayed filter, the no-portrait
// chip, the composers switch and its stored tab, and portraits arriving while the list is shown.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { firstStartFixtures, pauseClock, useHarness, waitInPage } from './harness.mjs';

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

const ARTISTS = [
	{ id: 'ar1', name: 'Arvo Pärt', total_albums: 2, total_tracks: 12, total_duration: 3600, thumbnail_path: '/p/arvo.jpg' },
	{ id: 'ar2', name: 'Björk', total_albums: 1, total_tracks: 10, total_duration: 2400, thumbnail_path: null },
	{ id: 'ar3', name: 'The Cure', total_albums: 1, total_tracks: 8, total_duration: 1800, thumbnail_path: null }
];

async function artistsPage({ composers = null, settings = {}, clock = false } = {}) {
	const opened = await harness.open({
		fixtures: firstStartFixtures({
			get_all_settings: { value: { language: 'fr', ...settings } },
			get_libraries: { value: [LIB] },
			get_library: { value: LIB },
			get_albums: { value: [] },
			get_artists: { value: ARTISTS },
			get_library_dirs: { value: [] },
			get_library_last_scan: { value: null },
			get_library_stats: { value: { total_duration_sec: 0 } },
			...(composers ? { get_composers: { value: composers } } : {})
		})
	});
	const { page } = opened;
	await page.goto(harness.url + '/');
	await waitInPage(page, () => document.getElementById('demarrage') === null && !!document.querySelector('[data-frame]'));
	await page.evaluate(() => window.__kvAutomation.navigate('/library/1/artists'));
	await page.waitForSelector('[data-person-card]');
	if (clock) await pauseClock(page);
	return opened;
}

const names = (page) => page.$$eval('[data-person-card] a.truncate', (els) => els.map((e) => e.textContent.trim()));

describe('artists list', () => {
	it('filters 150 ms after the last key', async () => {
		const { page } = await artistsPage({ clock: true });
		assert.deepEqual(await names(page), ['Arvo Pärt', 'Björk', 'The Cure']);
		assert.equal(await page.getAttribute('[data-artists-filter]', 'placeholder'), 'Filtrer 3 artistes…');
		await page.fill('[data-artists-filter]', 'cu');
		await page.clock.runFor(149);
		assert.equal((await names(page)).length, 3);
		await page.clock.runFor(1);
		await waitInPage(page, () => document.querySelectorAll('[data-person-card]').length === 1);
		assert.deepEqual(await names(page), ['The Cure']);
	});

	it('keeps only the artists without a portrait, with the placeholder', async () => {
		const { page } = await artistsPage();
		assert.equal(await page.locator('[data-missing-portrait]').count(), 2);
		await page.click('[data-no-portrait]');
		await waitInPage(page, () => document.querySelectorAll('[data-person-card]').length === 2);
		assert.deepEqual(await names(page), ['Björk', 'The Cure']);
		assert.equal(await page.textContent('[data-person-card] [data-missing-portrait]'), 'Portrait manquant');
	});

	it('shows the composers switch only when composers exist, and stores the tab', async () => {
		const without = await artistsPage();
		await waitInPage(without.page, () => window.__kvFake.log.some((e) => e.name === 'get_composers' && e.end !== null));
		assert.equal(await without.page.locator('[data-artists-mode]').count(), 0);

		const opened = await artistsPage({ composers: [{ name: 'Erik Satie', thumbnail_path: null, total_albums: 1, total_tracks: 3 }] });
		const { page } = opened;
		await page.waitForSelector('[data-artists-mode]');
		await page.click('[data-mode="composers"]');
		await page.waitForSelector('[data-person-card="composer"] [data-initials-avatar]');
		assert.equal(await page.textContent('[data-person-card="composer"] [data-initials-avatar]'), 'ES');
		assert.equal(await page.getAttribute('[data-person-card="composer"] a', 'href'), '/library/1/composers/Erik%20Satie');
		const writes = (await opened.callLog()).filter((e) => e.name === 'set_setting').map((e) => e.args);
		assert.deepEqual(writes.at(-1), { key: 'artists_tab', value: 'composers' });
	});

	it('puts a portrait from "artist-image-ready" on the visible card at once', async () => {
		const { page } = await artistsPage();
		assert.equal(await page.locator('[data-person-card]:nth-child(2) [data-missing-portrait]').count(), 1);
		await page.evaluate(() => window.__kvFake.emit('artist-image-ready', { artist_id: 'ar2', image_url: 'data:image/gif;base64,R0lGODlhAQABAAAAACw=' }));
		await waitInPage(page, () => document.querySelectorAll('[data-missing-portrait]').length === 1);
		assert.equal(await page.locator('[data-person-card]:nth-child(2) [data-cover-image]').count(), 1);
	});
});

const track = (id, album_id, album, year, n) => ({ id, path: `/m/${id}.flac`, title: `T ${id}`, album_id, album, year, track_number: n, duration: 200 });

async function artistPage(path, extra = {}) {
	const opened = await harness.open({
		fixtures: firstStartFixtures({
			get_all_settings: { value: { language: 'fr' } },
			get_libraries: { value: [LIB] },
			get_library: { value: LIB },
			get_albums: { value: [] },
			get_artists: { value: ARTISTS },
			get_library_dirs: { value: [] },
			get_library_last_scan: { value: null },
			get_library_stats: { value: { total_duration_sec: 0 } },
			get_artist: {
				by: 'libraryArtistId',
				answers: { ar1: { value: ARTISTS[0], delay: 1500 }, ar2: { value: ARTISTS[1] }, ar3: { value: ARTISTS[2] } }
			},
			fetch_artist_image: { value: null },
			get_tracks_by_artist: {
				by: 'artistId',
				answers: {
					ar1: { value: [] },
					ar2: { value: [track('t1', 'al1', 'Debut', 1993, 1), track('t2', 'al2', 'Post', 1995, 1), track('t3', 'al2', 'Post', 1995, 2)] },
					ar3: { value: [track('t9', 'al9', 'Guest', 2001, 1)] }
				}
			},
			get_albums_by_artist: {
				by: 'artistId',
				answers: {
					ar1: { value: [] },
					ar2: { value: [{ id: 'al1', title: 'Debut', year: 1993 }, { id: 'al2', title: 'Post', year: 1995 }] },
					ar3: { value: [{ id: 'al9', title: 'Guest', year: 2001, participation: true }] }
				}
			},
			get_similar_artists: { value: [{ id: 'v', name: 'Various Artists' }] },
			...extra
		})
	});
	const { page } = opened;
	await page.goto(harness.url + '/');
	await waitInPage(page, () => document.getElementById('demarrage') === null && !!document.querySelector('[data-frame]'));
	await page.evaluate((p) => window.__kvAutomation.navigate(p), path);
	return opened;
}

describe('artist page', () => {
	it('shows only the newest artist when the route changes quickly', async () => {
		const { page } = await artistPage('/library/1/artists/ar1');
		await page.evaluate(() => window.__kvAutomation.navigate('/library/1/artists/ar2'));
		await page.waitForSelector('[data-artist-header="ar2"]');
		await waitInPage(page, () => window.__kvFake.log.some((e) => e.name === 'get_artist' && e.args.libraryArtistId === 'ar1' && e.end !== null));
		assert.equal(await page.textContent('[data-artist-name]'), 'Björk');
		assert.equal(await page.locator('[data-artist-similar]').count(), 0);
	});

	it('opening a discography album opens its group and flashes it', async () => {
		const { page } = await artistPage('/library/1/artists/ar2');
		await page.waitForSelector('[data-artist-group="al2"][data-open="true"]');
		assert.equal(await page.getAttribute('[data-artist-group="al1"]', 'data-open'), 'false');
		assert.equal(await page.textContent('[data-artist-years]'), '1993 – 1995');
		// Two albums fit: nothing to scroll to either side.
		assert.equal(await page.isDisabled('[data-carousel="discography"] [data-carousel-prev]'), true);
		assert.equal(await page.isDisabled('[data-carousel="discography"] [data-carousel-next]'), true);
		// From the flat title sort, opening an album goes back to the year grouping.
		await page.click('[data-artist-sort] [data-sort="title"]');
		await waitInPage(page, () => document.querySelectorAll('[data-artist-group]').length === 0);
		await page.click('[data-discography-album="al1"]');
		await page.waitForSelector('[data-artist-group="al1"][data-open="true"][data-flash="true"]');
		assert.equal(await page.getAttribute('[data-artist-sort] [data-sort="year"]', 'aria-pressed'), 'true');
		await page.waitForSelector('[data-artist-group="al1"][data-flash="false"]');
	});

	it('favourites for all like the others, then, all liked, remove them all, with a toast', async () => {
		const { page } = await artistPage('/library/1/artists/ar2');
		await page.waitForSelector('[data-artist-group="al2"][data-open="true"]');
		await page.evaluate(() => {
			window.__liked = new Set(['/m/t1.flac']);
			window.__toggled = [];
			window.__toasts = [];
			window.__kvAutomation.toasts.subscribe((list) => {
				for (const t of list) if (!window.__toasts.some((s) => s.id === t.id)) window.__toasts.push(t);
			});
			const { setLibraryHook } = window.__kvAutomation.library;
			setLibraryHook('isLiked', (p) => window.__liked.has(p));
			setLibraryHook('toggleLike', async (p) => {
				window.__toggled.push(p);
				if (!window.__liked.delete(p)) window.__liked.add(p);
			});
		});
		await page.waitForSelector('[data-artist-like][aria-pressed="false"]');
		assert.equal(await page.getAttribute('[data-artist-like]', 'title'), 'Ajouter aux favoris');
		await page.click('[data-artist-like]');
		await page.waitForSelector('[data-artist-like][aria-pressed="true"]');
		assert.deepEqual((await page.evaluate(() => window.__toggled)).sort(), ['/m/t2.flac', '/m/t3.flac']);
		await waitInPage(page, () => window.__toasts.some((t) => t.title === 'Björk' && t.message === 'Björk ajouté aux favoris'));
		assert.equal(await page.getAttribute('[data-artist-like]', 'title'), 'Retirer des favoris');

		await page.evaluate(() => (window.__toggled = []));
		await page.click('[data-artist-like]');
		await page.waitForSelector('[data-artist-like][aria-pressed="false"]');
		assert.deepEqual((await page.evaluate(() => window.__toggled)).sort(), ['/m/t1.flac', '/m/t2.flac', '/m/t3.flac']);
		await waitInPage(page, () => window.__toasts.some((t) => t.title === 'Björk' && t.message === 'Björk retiré des favoris'));
		assert.equal(await page.evaluate(() => window.__liked.size), 0);
	});

	it('an artist with only participations has no discography and 0 own albums', async () => {
		const { page } = await artistPage('/library/1/artists/ar3');
		await page.waitForSelector('[data-appears-album="al9"]');
		assert.equal(await page.locator('[data-artist-discography]').count(), 0);
		assert.equal(await page.textContent('[data-artist-albums]'), '0 albums');
	});
});

describe('composer page', () => {
	const satie = [track('s1', 'al1', 'Debut', 1993, 1), track('s2', 'al1', 'Debut', 1993, 2)];
	const composerFixtures = {
		get_albums: { value: [{ id: 'al1', title: 'Debut', year: 1993, cover_url: null }] },
		get_tracks_by_composer: { by: 'name', answers: { 'Erik Satie': { value: satie }, Personne: { value: [] } } },
		fetch_composer_image: { value: null }
	};

	it('shows the empty message for a composer without tracks', async () => {
		const { page } = await artistPage('/library/1/composers/Personne', composerFixtures);
		await page.waitForSelector('[data-composer-empty]');
		assert.equal(await page.textContent('[data-composer-empty]'), 'Aucun morceau de ce compositeur');
		assert.equal(await page.locator('[data-composer-error]').count(), 0);
	});

	it('takes its view from the vue parameter and writes it back', async () => {
		const { page } = await artistPage('/library/1/composers/Erik%20Satie?vue=morceaux', composerFixtures);
		await page.waitForSelector('[data-composer-view="morceaux"] [data-album-row]');
		assert.equal(await page.textContent('[data-composer-name]'), 'Erik Satie');
		assert.equal(await page.locator('[data-album-row]').count(), 2);
		await page.click('[data-view-choice="albums"]');
		await page.waitForSelector('[data-composer-view="albums"] [data-composer-album="al1"]');
		await waitInPage(page, () => new URL(location.href).searchParams.get('vue') === 'albums');
	});
});
