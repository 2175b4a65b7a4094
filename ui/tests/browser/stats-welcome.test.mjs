// The welcome of an empty library, the media-server sync panel and the statistics page in
// Debian's chromium with a fake shell: section previews lead to the import page, a folder plays
// without importing (its files cached one after the other, a second click while it starts
// ignored), a running sync is not reported, and the charts follow the library's figures.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { describe, it } from 'node:test';
import { firstStartFixtures, useHarness, waitInPage } from './harness.mjs';

const harness = useHarness();
const fr = JSON.parse(readFileSync(new URL('../../src/lib/i18n/locales/fr.json', import.meta.url), 'utf8'));
const text = (key, values = {}) =>
	Object.entries(values).reduce((s, [k, v]) => s.replaceAll(`{${k}}`, String(v)), key.split('.').reduce((o, k) => o[k], fr));
const frNumber = (n) => new Intl.NumberFormat('fr').format(n);

const library = (id, name, extra = {}) => ({
	id,
	profil_id: 1,
	name,
	description: null,
	cover: null,
	position: id,
	total_tracks: 0,
	total_albums: 0,
	total_artists: 0,
	is_default: id === 1,
	created_at: '2026-01-01 10:00:00',
	updated_at: null,
	server_id: null,
	server_name: null,
	...extra
});

const STATS = {
	total_tracks: 1234,
	total_albums: 98,
	total_artists: 45,
	total_genres: 12,
	total_duration_sec: 90000,
	total_size_bytes: 1536,
	avg_bitrate: 320,
	total_play_count: 4321,
	formats: [
		{ name: 'FLAC', count: 60 },
		{ name: 'MP3', count: 30 },
		{ name: 'OGG', count: 4 },
		{ name: 'M4A', count: 2 },
		{ name: 'DSF', count: 2 },
		{ name: 'WAV', count: 1 },
		{ name: 'AIFF', count: 1 }
	],
	top_genres: [
		{ name: 'Rock', count: 40 },
		{ name: 'Jazz', count: 10 }
	],
	top_artists: [
		{ name: 'Nina', count: 20 },
		{ name: 'Miles', count: 1 }
	],
	top_played: [
		{ title: 'Un', artist: 'Nina', thumbnail_path: null, play_count: 8 },
		{ title: 'Deux', artist: 'Miles', thumbnail_path: null, play_count: 2 }
	],
	quality_hires: 0,
	quality_lossless: 0,
	quality_lossy: 0
};

/** The app in French with `libraries` and `fixtures`, started at `/`; toasts are kept. */
async function started(libraries, fixtures = {}) {
	const opened = await harness.open({
		fixtures: firstStartFixtures({
			get_all_settings: { value: { language: 'fr' } },
			get_libraries: { value: libraries },
			get_library: { compute: `return ${JSON.stringify(libraries)}.find((l) => l.id === args.libraryId) ?? null;` },
			get_library_stats: { value: { ...STATS, total_tracks: 0 } },
			get_genres: { value: [] },
			get_mix_genres: { value: [] },
			get_albums: { value: [] },
			get_artists: { value: [] },
			get_library_dirs: { value: [] },
			get_library_last_scan: { value: null },
			replace_queue_tracks: { value: null },
			update_queue_state_index: { value: null },
			...fixtures
		})
	});
	const { page } = opened;
	await page.goto(harness.url + '/');
	await waitInPage(page, () => document.getElementById('demarrage') === null && !!document.querySelector('[data-frame]'));
	await page.evaluate(() => {
		window.__kvToasts = [];
		window.__kvAutomation.toasts.subscribe((list) => {
			for (const t of list) if (!window.__kvToasts.some((k) => k.id === t.id)) window.__kvToasts.push(t);
		});
	});
	return opened;
}

const calls = async (opened, ...names) => (await opened.callLog()).filter((e) => names.includes(e.name));
const toastsSeen = (page) => page.evaluate(() => window.__kvToasts.map(({ type, title, message }) => ({ type, title, message })));
const at = (page, path) => waitInPage(page, (p) => location.pathname + location.search === p, path);
const waitCalls = (page, name, n) =>
	waitInPage(page, ([name, n]) => window.__kvFake.log.filter((e) => e.name === name && e.outcome !== 'pending').length >= n, [name, n]);

const file = (name, pictures) => ({
	path: `/music/dir/${name}.flac`,
	audio_format: 'FLAC',
	file_size: 1000,
	duration: 200,
	bits_per_sample: 16,
	bitrate: 900,
	sample_rate: 44100,
	channels: 2,
	tags: { title: name.toUpperCase(), artist: 'Nina', attached_images: pictures ? [{ mime: 'image/jpeg' }] : [], custom_tags: [] }
});

describe('welcome of an empty library', () => {
	it('shows the welcome, and each section preview but the playlists leads to the import page', async () => {
		const { page } = await started([library(1, 'Maison')]);
		await page.waitForSelector('[data-home-welcome]');
		assert.equal((await page.textContent('[data-welcome-title]')).trim(), text('home_welcome.title'));
		assert.equal(await page.locator('[data-welcome-step]').count(), 3);
		const sections = await page.$$eval('[data-welcome-section]', (els) => els.map((e) => e.dataset.welcomeSection));
		assert.deepEqual(sections, ['tracks', 'artists', 'albums', 'genres', 'years', 'folders', 'mixes']);
		await page.click('[data-welcome-section="genres"]');
		await at(page, '/import?section=genres');
		await page.waitForSelector('[data-import-then]');
		await page.evaluate(() => window.__kvAutomation.navigate('/'));
		await page.click('[data-welcome-start]');
		await at(page, '/import');
	});

	it('plays a folder without importing, caching its files one after the other', async () => {
		const files = [file('a', true), file('b', false), file('c', true)];
		const opened = await started([library(1, 'Maison')], {
			'plugin:dialog|open': { value: '/music/dir', held: true },
			open_files: { value: files, held: true },
			save_thumbnail_from_file: { compute: 'return "/thumbs/" + args.path.split("/").pop() + ".jpg";', delay: 20 },
			create_library_cache: { value: null, delay: 20 }
		});
		const { page } = opened;
		await page.waitForSelector('[data-welcome-just-play]');
		// Clicks while the dialog is open and while the folder is read do nothing.
		await page.click('[data-welcome-just-play]');
		await page.click('[data-welcome-just-play]');
		await waitInPage(page, () => window.__kvFake.log.some((e) => e.name === 'plugin:dialog|open'));
		assert.deepEqual((await calls(opened, 'plugin:dialog|open')).map((e) => e.args.options), [
			{ title: text('actions.dialog_select_folder'), directory: true }
		]);
		await page.evaluate(() => window.__kvFake.release('plugin:dialog|open'));
		await waitInPage(page, () => window.__kvFake.log.some((e) => e.name === 'open_files'));
		await page.click('[data-welcome-just-play]');
		assert.equal((await calls(opened, 'plugin:dialog|open')).length, 1);
		assert.deepEqual((await calls(opened, 'open_files')).map((e) => e.args), [{ directory: '/music/dir' }]);
		await page.evaluate(() => window.__kvFake.release('open_files'));

		await waitCalls(page, 'create_library_cache', 3);
		const queue = await page.evaluate(() => {
			let value;
			window.__kvAutomation.player.queueState.subscribe((q) => (value = q))();
			return { index: value.currentIndex, tracks: value.tracks.map((t) => [t.path, t.title, t.artist]) };
		});
		assert.deepEqual(queue, { index: 0, tracks: files.map((f) => [f.path, f.tags.title, 'Nina']) });
		assert.deepEqual(await toastsSeen(page), [
			{ type: 'success', title: text('notify.playlist_updated'), message: text('notify.files_to_playlist_n', { n: 3 }) }
		]);

		const log = await calls(opened, 'open_files', 'replace_queue_tracks', 'save_thumbnail_from_file', 'create_library_cache');
		assert.deepEqual(
			log.map((e) => [e.name, e.args.path ?? e.args.payload?.path ?? null]),
			[
				['open_files', null],
				['replace_queue_tracks', null],
				['save_thumbnail_from_file', files[0].path],
				['create_library_cache', files[0].path],
				['create_library_cache', files[1].path],
				['save_thumbnail_from_file', files[2].path],
				['create_library_cache', files[2].path]
			]
		);
		const work = log.slice(2);
		for (let i = 1; i < work.length; i++) assert.ok(work[i].start >= work[i - 1].end, `${work[i].name} ${i} began before the previous call ended`);
		assert.deepEqual(
			log.filter((e) => e.name === 'create_library_cache').map((e) => [e.args.payload.thumbnail_path, e.args.payload.title, e.args.payload.channels]),
			[
				['/thumbs/a.flac.jpg', 'A', 2],
				[null, 'B', 2],
				['/thumbs/c.flac.jpg', 'C', 2]
			]
		);
		assert.equal(JSON.parse(log[3].args.payload.extra_tags).title, 'A');
	});
});

describe('sync panel of an empty media-server library', () => {
	it('follows the running import, stays silent when a sync already runs and reports other failures', async () => {
		const server = library(1, 'Salon', { server_id: 5, server_name: 'Jelly' });
		const opened = await started([server], {
			rescan_library: { sequence: [{ error: 'deja_en_cours' }, { error: 'Serveur injoignable' }] }
		});
		const { page } = opened;
		await page.waitForSelector('[data-sync-panel="1"]');
		assert.equal((await page.textContent('[data-sync-title]')).trim(), text('servers.home_title', { name: 'Salon' }));
		assert.equal(await page.getAttribute('[data-sync-server]', 'data-sync-state'), 'unknown');
		assert.match(await page.textContent('[data-sync-server]'), /Jelly/);
		assert.equal(await page.getAttribute('[data-sync-manage]', 'href'), '/settings/storage');

		await waitInPage(page, () => window.__kvFake.listenerCount('import-progress') > 0);
		await page.evaluate(() => window.__kvFake.emit('import-listing', { library_id: 1, directory: 'jellyfin', found: 1200 }));
		await waitInPage(page, () => document.querySelector('[data-sync-progress]')?.dataset.syncProgress === 'listing');
		assert.equal((await page.textContent('[data-sync-progress-text]')).trim(), text('servers.home_listing', { n: frNumber(1200) }));
		await page.evaluate(() =>
			window.__kvFake.emit('import-progress', { library_id: 1, directory: 'jellyfin', current: 300, total: 1200, percent: 25, added: 0, file_name: 'x' })
		);
		await waitInPage(page, () => document.querySelector('[data-sync-progress]')?.dataset.syncProgress === 'importing');
		assert.equal(
			(await page.textContent('[data-sync-progress-text]')).trim(),
			text('servers.home_progress', { done: 300, total: frNumber(1200), percent: 25 })
		);

		await page.click('[data-sync-now]');
		await waitCalls(page, 'rescan_library', 1);
		await waitInPage(page, () => !document.querySelector('[data-sync-now]').disabled);
		await page.click('[data-sync-now]');
		await waitCalls(page, 'rescan_library', 2);
		await waitInPage(page, () => window.__kvToasts.length > 0);
		assert.deepEqual((await calls(opened, 'rescan_library')).map((e) => e.args), [{ libraryId: 1 }, { libraryId: 1 }]);
		assert.deepEqual(await toastsSeen(page), [{ type: 'error', title: text('servers.home_sync'), message: 'Serveur injoignable' }]);
	});
});

describe('statistics page', () => {
	it('shows the figures and charts of the selected library, the quality ring only with counts', async () => {
		const libs = [library(1, 'Maison', { total_tracks: 1234 }), library(2, 'Bureau', { total_tracks: 5, is_default: false })];
		const withQuality = { ...STATS, total_tracks: 5, quality_hires: 1, quality_lossless: 3, quality_lossy: 1 };
		const opened = await started(libs, {
			get_library_stats: { by: 'libraryId', answers: { 1: { value: STATS }, 2: { value: withQuality } } }
		});
		const { page } = opened;
		await page.evaluate(() => window.__kvAutomation.navigate('/stats'));
		await page.waitForSelector('[data-stats-figure="tracks"]');
		const figure = (key) => page.textContent(`[data-stats-figure="${key}"] [data-stats-value]`).then((s) => s.trim());
		const expected = {
			tracks: frNumber(1234),
			albums: '98',
			artists: '45',
			duration: /^1\s*j\s*1\s*h$/,
			genres: '12',
			size: '1,5 Ko',
			bitrate: '320 kb/s',
			plays: frNumber(4321)
		};
		for (const [key, value] of Object.entries(expected)) {
			if (value instanceof RegExp) assert.match(await figure(key), value, key);
			else assert.equal(await figure(key), value, key);
		}
		assert.equal(await page.locator('[data-stats-ring="formats"] [data-stats-arc]').count(), 7);
		const legend = await page.$$eval('[data-stats-legend="formats"]', (els) =>
			els.map((e) => [e.textContent.replace(/\s+/g, ' ').trim()])
		);
		assert.deepEqual(legend.flat(), ['FLAC 60 %', 'MP3 30 %', 'OGG 4 %', 'M4A 2 %', 'DSF 2 %', 'WAV 1 %']);
		assert.equal(await page.locator('[data-stats-ring="quality"]').count(), 0);
		assert.equal(await page.locator('[data-stats-row="artists"]').count(), 2);
		assert.match(await page.textContent('[data-stats-row="played"]'), new RegExp(text('stats.plays_n', { n: 8 })));

		// Another library loads its own figures, with its quality counts.
		await page.evaluate((lib) => window.__kvAutomation.library.libraryStore.selectLibrary(lib), libs[1]);
		await page.waitForSelector('[data-stats-ring="quality"]');
		assert.equal(await figure('tracks'), '5');
		assert.deepEqual(
			await page.$$eval('[data-stats-quality]', (els) => els.map((e) => e.dataset.statsQuality)),
			['hires', 'lossless', 'lossy']
		);
		assert.deepEqual((await calls(opened, 'get_library_stats')).map((e) => e.args).slice(-2), [{ libraryId: 1 }, { libraryId: 2 }]);

		await page.click('[data-stats-back]');
		await at(page, '/');
	});
});
