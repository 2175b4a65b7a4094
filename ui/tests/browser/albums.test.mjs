// Albums in Debian's chromium with a fake shell: the list's filters, order and stored sort, the
// hover prefetch, the album page (track order, discs, the bar's play button, previous/next) and pins.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { firstStartFixtures, pauseClock, useHarness, waitInPage } from './harness.mjs';

const harness = useHarness();

const library = (id, name) => ({
	id,
	profil_id: 1,
	name,
	description: null,
	cover: null,
	position: id,
	total_tracks: 30,
	total_albums: 5,
	total_artists: 3,
	is_default: id === 1,
	created_at: '2026-01-01 10:00:00',
	updated_at: null,
	server_id: null,
	server_name: null
});
const LIB = library(1, 'Maison');

const album = (id, title, extra = {}) => ({
	id,
	library_id: 1,
	title,
	artist: 'Björk',
	artist_id: 'ar2',
	year: null,
	genre: null,
	cover_url: null,
	album_type: 'album',
	total_tracks: 2,
	total_duration: 400,
	created_at: '2026-01-01 10:00:00',
	max_bits: 16,
	max_sample_rate: 44100,
	...extra
});

const ALBUMS = [
	album('al1', 'Debut', { year: 1993, genre: 'Pop', created_at: '2026-01-03 10:00:00' }),
	album('al2', 'Post', { year: 1995, genre: 'pop', max_bits: 24, max_sample_rate: 96000, created_at: '2026-01-01 10:00:00' }),
	album('al3', 'The Garden', { artist: 'Arvo Pärt', artist_id: 'ar1', year: 1995, genre: 'Classique', created_at: '2026-01-02 10:00:00' }),
	album('al4', 'Hits', { artist: 'Divers', artist_id: null, album_type: 'compilation', created_at: '2026-01-05 10:00:00' }),
	album('al5', 'Orage', { artist: 'Arvo Pärt', artist_id: 'ar1', year: 2001, cover_url: '/c/orage.jpg', created_at: '2026-01-04 10:00:00' })
];
const ARTISTS = [
	{ id: 'ar1', name: 'Arvo Pärt', total_albums: 2, total_tracks: 4, total_duration: 800, thumbnail_path: null },
	{ id: 'ar2', name: 'Björk', total_albums: 2, total_tracks: 4, total_duration: 800, thumbnail_path: null }
];

function fixtures(extra = {}) {
	return firstStartFixtures({
		get_all_settings: { value: { language: 'fr' } },
		get_libraries: { value: [LIB, library(2, 'Bureau')] },
		get_library: { by: 'libraryId', answers: { 1: { value: LIB }, 2: { value: library(2, 'Bureau') } } },
		get_albums: { value: ALBUMS },
		get_artists: { value: ARTISTS },
		get_library_dirs: { value: [] },
		get_library_last_scan: { value: null },
		get_library_stats: { value: { total_duration_sec: 0 } },
		get_library_pins: { value: [] },
		...extra
	});
}

async function openAt(path, { extra = {}, storage = null, clock = false, wait = null } = {}) {
	const opened = await harness.open({ fixtures: fixtures(extra) });
	const { page } = opened;
	if (storage) await page.addInitScript((s) => Object.entries(s).forEach(([k, v]) => localStorage.setItem(k, v)), storage);
	await page.goto(harness.url + '/');
	await waitInPage(page, () => document.getElementById('demarrage') === null && !!document.querySelector('[data-frame]'));
	await page.evaluate((p) => window.__kvAutomation.navigate(p), path);
	if (wait) await page.waitForSelector(wait);
	if (clock) await pauseClock(page);
	return opened;
}
const albumsList = (options = {}) => openAt('/library/1/albums', { wait: '[data-album-card]', ...options });
const titles = (page) => page.$$eval('[data-album-card] [data-album-title]', (els) => els.map((e) => e.textContent.trim()));
const shownIs = (page, n) => waitInPage(page, (k) => document.querySelectorAll('[data-album-card]').length === k, n);

describe('albums list', () => {
	it('sorts by title key and files the letters', async () => {
		const { page } = await albumsList();
		assert.deepEqual(await titles(page), ['Debut', 'The Garden', 'Hits', 'Orage', 'Post']);
		const letters = await page.$$eval('[data-album-card][data-letter]', (els) => els.map((e) => e.dataset.letter));
		assert.deepEqual(letters, ['D', 'G', 'H', 'O', 'P']);
		assert.equal(await page.textContent('[data-album-card="al2"] [data-album-quality]'), '24/96');
		assert.equal(await page.locator('[data-album-card="al1"] [data-album-quality]').count(), 0);
		assert.equal(await page.textContent('[data-album-card="al4"] [data-album-artist]'), 'Divers');
		assert.equal(await page.textContent('[data-album-card="al1"] [data-album-artist]'), 'Björk · 1993');
		assert.equal(await page.textContent('[data-album-card="al1"] [data-album-tracks]'), '2 titres');
		assert.equal(await page.textContent('[data-album-card="al1"] [data-missing-cover]'), 'Pochette manquante');
	});

	it('combines the filters and clears them', async () => {
		const { page } = await albumsList();
		// Pop and pop make one group named by the smaller spelling of the tie.
		const genres = await page.$$eval('[data-albums-genre] option', (els) => els.map((e) => [e.value, e.textContent.trim()]));
		assert.deepEqual(genres, [['*', 'Tous les genres'], ['', 'Sans genre (2)'], ['pop', 'Pop (2)'], ['classique', 'Classique (1)']]);
		await page.selectOption('[data-albums-genre]', 'pop');
		await shownIs(page, 2);
		await page.click('[data-chip="hires"]');
		await shownIs(page, 1);
		assert.deepEqual(await titles(page), ['Post']);
		await page.selectOption('[data-albums-year]', '1993');
		await page.waitForSelector('[data-albums-no-match]');
		assert.equal(await page.textContent('[data-albums-no-match] [data-page-state-message]'), 'Aucun album ne correspond.');
		await waitInPage(page, () => new URL(location.href).searchParams.get('annee') === '1993');
		await page.click('[data-albums-no-match] [data-page-state-link]');
		await shownIs(page, 5);
		assert.equal(await page.locator('[data-clear-filters]').count(), 0);
		await waitInPage(page, () => !new URL(location.href).searchParams.has('annee'));
		await page.click('[data-chip="compilations"]');
		await shownIs(page, 1);
		await page.click('[data-chip="compilations"]');
		await page.click('[data-chip="noCover"]');
		await shownIs(page, 4);
	});

	it('waits 150 ms after typing and applies at once when emptied', async () => {
		const { page } = await albumsList({ clock: true });
		assert.equal(await page.getAttribute('[data-albums-filter]', 'placeholder'), 'Filtrer 5 albums…');
		await page.fill('[data-albums-filter]', 'ARVO');
		await page.clock.runFor(149);
		assert.equal((await titles(page)).length, 5);
		await page.clock.runFor(1);
		await shownIs(page, 2);
		await page.fill('[data-albums-filter]', '');
		await shownIs(page, 5);
	});

	it('says which year has no album when only the year filter is set', async () => {
		const { page } = await openAt('/library/1/albums?annee=1980', { wait: '[data-albums-no-match]' });
		assert.equal(await page.textContent('[data-albums-no-match] [data-page-state-message]'), 'Aucun album daté de 1980');
		assert.equal(await page.locator('[data-albums-no-match] [data-page-state-link]').count(), 0);
		assert.equal(await page.inputValue('[data-albums-year]'), '1980');
	});

	it('stores the sort, and the shown order drives previous and next', async () => {
		const opened = await albumsList({ storage: { 'albums:tri': 'bogus' }, extra: albumFixtures([row('x', { track_number: 1 })]) });
		const { page } = opened;
		assert.equal(await page.inputValue('[data-albums-sort]'), 'title');
		await page.selectOption('[data-albums-sort]', 'added');
		await waitInPage(page, () => localStorage.getItem('albums:tri') === 'added');
		assert.deepEqual(await titles(page), ['Hits', 'Orage', 'Debut', 'The Garden', 'Post']);
		assert.equal(await page.locator('[data-album-card][data-letter]').count(), 0);
		await page.selectOption('[data-albums-sort]', 'year');
		await waitInPage(page, () => document.querySelector('[data-album-card] [data-album-title]')?.textContent === 'Orage');
		assert.deepEqual(await titles(page), ['Orage', 'The Garden', 'Post', 'Debut', 'Hits']);
		// Only Arvo Pärt's albums: the order is Orage, The Garden.
		await page.fill('[data-albums-filter]', 'arvo');
		await shownIs(page, 2);
		await page.click('[data-album-card="al5"] [data-album-title]');
		await page.waitForSelector('[data-album-header="al5"]');
		assert.equal(await page.isDisabled('[data-album-prev]'), true);
		assert.equal(await page.isDisabled('[data-album-next]'), false);
		await page.click('[data-album-next]');
		await page.waitForSelector('[data-album-header="al3"]');
		assert.equal(await page.isDisabled('[data-album-prev]'), false);
		assert.equal(await page.isDisabled('[data-album-next]'), true);
		assert.equal(await page.evaluate(() => localStorage.getItem('albums:tri')), 'year');
	});

	it('prefetches an album once after 250 ms of hover', async () => {
		const opened = await albumsList({ clock: true, extra: { get_album: { value: ALBUMS[0] }, get_tracks_by_album: { value: [] } } });
		const { page } = opened;
		const calls = async () => (await opened.callLog()).filter((e) => e.name === 'get_album' || e.name === 'get_tracks_by_album').length;
		await page.hover('[data-album-card="al1"] [data-album-title]');
		await page.clock.runFor(249);
		assert.equal(await calls(), 0);
		await page.mouse.move(1, 1);
		await page.clock.runFor(500);
		assert.equal(await calls(), 0);
		await page.hover('[data-album-card="al1"] [data-album-title]');
		await page.clock.runFor(250);
		await waitInPage(page, () => window.__kvFake.log.some((e) => e.name === 'get_album'));
		await page.clock.runFor(1000);
		await waitInPage(page, () => window.__kvFake.log.filter((e) => e.name === 'get_album' && e.end !== null).length === 1);
		await page.mouse.move(1, 1);
		await page.hover('[data-album-card="al1"] [data-album-title]');
		await page.clock.runFor(600);
		assert.equal(await calls(), 2);
	});
});

const row = (id, extra = {}) => ({
	id,
	path: `/m/album/${id}.flac`,
	filename: `${id}.flac`,
	title: `Titre ${id}`,
	artist: 'Björk',
	album: 'Post',
	album_id: 'al2',
	duration: 200,
	...extra
});

function albumFixtures(tracks, albumExtra = {}) {
	return {
		get_album: { by: 'libraryAlbumId', answers: Object.fromEntries(ALBUMS.map((a) => [a.id, { value: { ...a, notes: null, ...albumExtra } }])) },
		get_tracks_by_album: { value: tracks }
	};
}
const rowTitles = (page) => page.$$eval('[data-album-tracks] [data-album-row]', (els) => els.map((e) => e.querySelector('[data-row-title]')?.textContent.trim() ?? e.textContent.trim()));

describe('album page', () => {
	it('sorts unnumbered tracks by file name and says why', async () => {
		const tracks = [row('c'), row('a'), row('b')];
		const { page } = await openAt('/library/1/albums/al2', { extra: albumFixtures(tracks), wait: '[data-album-row]' });
		const order = await page.$$eval('[data-album-tracks] [data-album-row]', (els) => els.map((e) => e.textContent));
		assert.ok(order[0].includes('Titre a') && order[1].includes('Titre b') && order[2].includes('Titre c'), order.join('|'));
		const tips = await page.$$eval('[data-album-tracks] [data-album-row] [title]', (els) => els.map((e) => e.getAttribute('title')));
		assert.ok(tips.includes("Numéro absent des tags\u00a0: rang dans l'ordre des fichiers") || tips.some((x) => x.startsWith('Numéro absent des tags')), tips.join('|'));
		assert.equal(await page.textContent('[data-album-type]'), 'Album');
	});

	it('shows disc headers for two discs, none when sorted by title, and back on N°', async () => {
		const tracks = [row('d1a', { disc_number: 1, track_number: 1, title: 'Zèbre' }), row('d1b', { disc_number: 1, track_number: 2, title: 'Aube' }),
			row('d2a', { disc_number: 2, track_number: 1, title: 'Midi' })];
		const { page } = await openAt('/library/1/albums/al2', { extra: albumFixtures(tracks), wait: '[data-disc-header]' });
		assert.deepEqual(await page.$$eval('[data-disc-header]', (els) => els.map((e) => e.textContent.trim())), ['Disque 1', 'Disque 2']);
		await page.click('[data-album-sort] [data-sort="title"]');
		await waitInPage(page, () => document.querySelectorAll('[data-disc-header]').length === 0);
		const first = await page.$eval('[data-album-tracks] [data-album-row]', (e) => e.textContent);
		assert.ok(first.includes('Aube'), first);
		await page.click('[data-album-sort] [data-sort="title"]');
		await waitInPage(page, () => document.querySelector('[data-album-sort] [data-sort="title"]')?.dataset.direction === 'desc');
		await page.click('[data-album-sort] [data-sort="number"]');
		await page.waitForSelector('[data-disc-header="2"]');
	});

	it('shows the bar play button only past 260 px of scroll', async () => {
		const many = Array.from({ length: 40 }, (_, i) => row(`n${String(i).padStart(2, '0')}`, { track_number: i + 1 }));
		const { page } = await openAt('/library/1/albums/al2', { extra: albumFixtures(many), wait: '[data-album-row]' });
		assert.equal(await page.locator('[data-detail-bar-play]').count(), 0);
		// The page area around the frame scrolls.
		const scrollTo = (top) =>
			page.$eval('[data-detail-frame]', (e, y) => {
				let node = e.parentElement;
				while (node && !/(auto|scroll)/.test(getComputedStyle(node).overflowY)) node = node.parentElement;
				(node ?? document.scrollingElement).scrollTo({ top: y });
			}, top);
		await scrollTo(250);
		await waitInPage(page, () => {
			let node = document.querySelector('[data-detail-frame]').parentElement;
			while (node && !/(auto|scroll)/.test(getComputedStyle(node).overflowY)) node = node.parentElement;
			return (node ?? document.scrollingElement).scrollTop === 250;
		});
		assert.equal(await page.locator('[data-detail-bar-play]').count(), 0);
		await scrollTo(400);
		await page.waitForSelector('[data-detail-bar-play]');
		await scrollTo(100);
		await waitInPage(page, () => !document.querySelector('[data-detail-bar-play]'));
		await scrollTo(400);
		await page.waitForSelector('[data-detail-bar-play]');
		assert.equal(await page.getAttribute('[data-detail-frame]', 'data-scrolled'), 'true');
	});

	it('reads the release date and label, and errors for a missing album', async () => {
		const tags = JSON.stringify({ custom_tags: [['DATE', '1995-06-13'], ['label', 'One Little Indian']] });
		const tracks = [row('x', { track_number: 1, tags }), row('y', { track_number: 2, path: '/m/album/cd2/y.flac' })];
		const { page } = await openAt('/library/1/albums/al2', { extra: albumFixtures(tracks), wait: '[data-album-footer]' });
		await page.waitForSelector('[data-album-released]');
		assert.equal(await page.textContent('[data-album-released]'), 'Sortie le 13 juin 1995');
		assert.equal(await page.textContent('[data-album-label]'), 'Label\u00a0: One Little Indian');
		assert.equal(await page.textContent('[data-album-folder]'), '/m/album');
		await page.evaluate(() => window.__kvAutomation.navigate('/library/1/albums/nope'));
		await page.waitForSelector('[data-album-error]');
		assert.equal(await page.textContent('[data-album-error] [data-page-state-message]'), "Impossible de charger l'album");
	});
});

describe('album favourites', () => {
	it('likes the others, then removes all once every track is liked', async () => {
		const tracks = [row('a', { track_number: 1 }), row('b', { track_number: 2 })];
		const opened = await openAt('/library/1/albums/al2', {
			extra: {
				...albumFixtures(tracks),
				get_tracks_liked: { value: [{ path: '/m/album/a.flac' }] },
				add_track_liked: { value: null },
				remove_track_liked: { value: null }
			},
			wait: '[data-album-like][aria-pressed="false"]'
		});
		const { page } = opened;
		await waitInPage(page, () => window.__kvFake.log.some((e) => e.name === 'get_tracks_liked' && e.outcome === 'ok'));
		const likeCalls = async () =>
			(await opened.callLog()).filter((e) => e.name.endsWith('_track_liked')).map((e) => [e.name, e.args.path, e.args.profilId]);
		await page.click('[data-album-like]');
		await waitInPage(page, () => [...document.querySelectorAll('[data-toast]')].some((e) => e.textContent.includes('Post ajouté aux favoris')));
		await page.waitForSelector('[data-album-like][aria-pressed="true"]');
		assert.deepEqual(await likeCalls(), [['add_track_liked', '/m/album/b.flac', 1]]);
		await page.click('[data-album-like]');
		await waitInPage(page, () => [...document.querySelectorAll('[data-toast]')].some((e) => e.textContent.includes('Post retiré des favoris')));
		await page.waitForSelector('[data-album-like][aria-pressed="false"]');
		assert.deepEqual(await likeCalls(), [
			['add_track_liked', '/m/album/b.flac', 1],
			['remove_track_liked', '/m/album/a.flac', 1],
			['remove_track_liked', '/m/album/b.flac', 1]
		]);
	});
});

describe('pins', () => {
	const PINNED = [{ kind: 'artist', id: 'ar1', title: 'Arvo Pärt', subtitle: null, cover: null }];
	async function artistsWithPins(storeLibrary) {
		const opened = await openAt('/library/1/artists', {
			wait: '[data-person-card]',
			extra: {
				get_library_pins: { value: PINNED },
				pin_artist: { value: null },
				unpin_artist: { value: null },
				artist_is_doubtful: { value: false }
			}
		});
		await opened.page.evaluate((id) => window.__kvAutomation.pins.pinsStore.load(id), storeLibrary);
		return opened;
	}
	const pinLoads = async (opened) => (await opened.callLog()).filter((e) => e.name === 'get_library_pins').length;
	async function toggleFromMenu(page, label) {
		await page.hover('[data-person-card]:first-child');
		await page.click('[data-person-card]:first-child [data-card-more]');
		assert.equal((await page.textContent('[data-pin-menu] [data-pin-toggle]')).trim(), label);
		await page.click('[data-pin-menu] [data-pin-toggle]');
	}
	const toastShown = (page, text) => waitInPage(page, (x) => [...document.querySelectorAll('[data-toast]')].some((e) => e.textContent.includes(x)), text);

	it('unpins with a toast and reloads the store of that library', async () => {
		const opened = await artistsWithPins(1);
		const { page } = opened;
		const before = await pinLoads(opened);
		await toggleFromMenu(page, 'Retirer de la barre');
		await toastShown(page, 'Retiré de la barre latérale');
		const call = (await opened.callLog()).find((e) => e.name === 'unpin_artist');
		assert.deepEqual(call.args, { libraryId: 1, artistId: 'ar1' });
		await waitInPage(page, (n) => window.__kvFake.log.filter((e) => e.name === 'get_library_pins').length === n + 1, before);
	});

	it('pins from a library the store does not hold, with a toast and no reload', async () => {
		const opened = await artistsWithPins(2);
		const { page } = opened;
		const before = await pinLoads(opened);
		await toggleFromMenu(page, 'Épingler dans la barre');
		await toastShown(page, 'Arvo Pärt');
		const call = (await opened.callLog()).find((e) => e.name === 'pin_artist');
		assert.deepEqual(call.args, { libraryId: 1, artistId: 'ar1' });
		assert.equal(await pinLoads(opened), before);
	});
});
