// The home page in Debian's chromium with a fake shell: the greeting and the count links, the
// continue block's start of the latest file (a second click while it starts sends nothing), and
// the recently played section's replay and removal from the history.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { firstStartFixtures, useHarness, waitInPage } from './harness.mjs';
import { fileRecord, playingFixtures } from './playing.mjs';

const harness = useHarness();

const LIB = {
	id: 1,
	profil_id: 1,
	name: 'Maison',
	description: null,
	cover: null,
	position: 0,
	total_tracks: 1234,
	total_albums: 56,
	total_artists: 78,
	is_default: true,
	created_at: '2026-01-01 10:00:00',
	updated_at: null,
	server_id: null,
	server_name: null
};

const STATS = { total_tracks: 1234, total_albums: 56, total_artists: 78, quality_hires: 0 };

/** A played file; the first of a list is the latest. */
const played = (n, fields = {}) => ({
	path: `/music/${n}.flac`,
	title: `Titre ${n}`,
	artist: `Artiste ${n}`,
	album: `Album ${n}`,
	album_artist: null,
	year: '2001',
	duration: 200,
	thumbnail_path: null,
	last_played_at: '2026-01-15 10:00:00',
	last_position: 0,
	...fields
});

/**
 * The home page in French; the history is kept in the page (window.__kvRecent) so that
 * removing a file changes what `get_recent_files` answers next. Toasts are kept.
 */
async function homePage({ recents = [], fixtures = {}, time } = {}) {
	const opened = await harness.open({
		fixtures: firstStartFixtures({
			get_all_settings: { value: { language: 'fr' } },
			get_libraries: { value: [LIB] },
			get_library_stats: { value: STATS },
			get_genres: { value: [] },
			get_mix_genres: { value: [] },
			get_albums: { value: [] },
			get_mix_tracks: { value: [] },
			get_track_locations: { value: [] },
			get_recent_files: { compute: `return (window.__kvRecent ??= ${JSON.stringify(recents)}).map((r) => ({ ...r }));` },
			remove_recent_file: { compute: `window.__kvRecent = window.__kvRecent.filter((r) => r.path !== args.path); return null;` },
			...fixtures
		})
	});
	const { page } = opened;
	if (time) await page.clock.setFixedTime(time);
	await page.goto(harness.url + '/');
	await waitInPage(page, () => document.getElementById('demarrage') === null && !!document.querySelector('[data-home]'));
	await page.evaluate(() => {
		window.__kvToasts = [];
		window.__kvAutomation.toasts.subscribe((list) => {
			for (const t of list) if (!window.__kvToasts.some((k) => k.id === t.id)) window.__kvToasts.push(t);
		});
	});
	return opened;
}

const calls = async (opened, name) => (await opened.callLog()).filter((e) => e.name === name);

/** Stands in for the playback port; each play is kept as {path, entries' paths}. */
async function recordPlays(page) {
	await page.evaluate(() => {
		window.__kvPlays = [];
		const lecture = window.__kvAutomation.player.lecture;
		const done = () => Promise.resolve();
		window.__kvAutomation.library.setPlaybackPort({
			playFromList: (path, entries) => (window.__kvPlays.push({ path, entries: entries.map((e) => e.path) }), done()),
			selectFromList: done,
			playEntries: (entries) => (window.__kvPlays.push({ path: null, entries: entries.map((e) => e.path) }), done()),
			playNext: done,
			enqueue: done,
			dropPaths: done,
			lecture,
			playStats: lecture
		});
	});
}

describe('home page', () => {
	it('greets by the local hour with the profile name and links the counts', async () => {
		const cases = [
			{ time: '2026-01-15T05:59:00', key: 'home.greeting_night' },
			{ time: '2026-01-15T20:30:00', key: 'home.greeting_evening', word: 'Bonsoir' }
		];
		for (const c of cases) {
			const opened = await homePage({ time: new Date(c.time) });
			const { page } = opened;
			await page.waitForSelector('[data-home-counts]');
			const greeting = await page.locator('[data-home-greeting]');
			assert.equal(await greeting.getAttribute('data-home-greeting'), c.key);
			const text = await greeting.textContent();
			assert.ok(text.endsWith(', Default'), text);
			if (c.word) assert.equal(text, `${c.word}, Default`);
			const counts = await page.$$eval('[data-home-count]', (links) =>
				links.map((a) => [a.dataset.homeCount, a.getAttribute('href'), a.querySelector('span').textContent.replace(/\s/g, '')])
			);
			assert.deepEqual(counts, [
				['tracks', '/library/1/tracks', '1234'],
				['albums', '/library/1/albums', '56'],
				['artists', '/library/1/artists', '78']
			]);
			assert.deepEqual((await calls(opened, 'get_albums')).map((e) => e.args), [{ libraryId: 1, missingCover: null }]);
			// Nothing beside the welcome card: the random pick is asked once.
			await waitInPage(page, () => window.__kvFake.log.some((e) => e.name === 'get_mix_tracks' && e.outcome === 'ok'));
			assert.deepEqual((await calls(opened, 'get_mix_tracks')).map((e) => e.args), [{ libraryId: 1, kind: 'hasard', limit: 4 }]);
			assert.equal(await page.locator('[data-home-welcome-card]').count(), 1);
		}
	});

	it('starts the latest file at its position, a second click while it starts sending nothing', async () => {
		const file = played(1, { last_position: 42 });
		const opened = await homePage({
			recents: [file, played(2)],
			fixtures: {
				...playingFixtures(file.path, 42),
				get_queue: { value: { profilId: 1, currentIndex: -1, isShuffled: false, repeatMode: 'off', tracks: [] } },
				get_recent_files: { compute: `return ${JSON.stringify([file, played(2)])};` },
				open_file: { value: { ...fileRecord(file.path), tags: { title: 'Titre 1', artist: 'Artiste 1', attached_images: [] } } },
				play_file: { held: true, value: null }
			}
		});
		const { page } = opened;
		const main = page.locator('[data-home-main]');
		await waitInPage(page, () => document.querySelector('[data-home-main]')?.dataset.homeMain === 'home.resume_at');
		assert.equal(await page.getAttribute('[data-home-featured]', 'data-path'), file.path);
		await main.click();
		await waitInPage(page, () => window.__kvFake.log.some((e) => e.name === 'play_file'));
		const before = (await opened.callLog()).length;
		await main.click();
		assert.equal(await main.getAttribute('data-starting'), 'true');
		const during = (await opened.callLog()).slice(before).map((e) => e.name);
		assert.ok(!during.some((n) => ['play_file', 'open_file', 'pause_play', 'seek_to'].includes(n)), during.join(', '));
		assert.equal(await page.evaluate(() => window.__kvFake.release('play_file')), 1);
		await waitInPage(page, () => window.__kvFake.log.some((e) => e.name === 'seek_to' && e.outcome === 'ok'));
		assert.deepEqual((await calls(opened, 'play_file')).length, 1);
		assert.deepEqual((await calls(opened, 'seek_to')).map((e) => e.args), [{ position: 42 }]);
		await waitInPage(page, () => document.querySelector('[data-home-main]')?.dataset.starting === 'false');
	});

	it('replays a file without an album with the section files, and takes one out of the history', async () => {
		const recents = [played(0), played(1, { album: 'Perdu' }), played(2), played(3, { album: null })];
		const opened = await homePage({ recents });
		const { page } = opened;
		await page.waitForSelector('#recemment-joues [data-home-recent-featured]');
		assert.equal(await page.getAttribute('[data-home-recent-featured]', 'data-path'), '/music/1.flac');
		assert.deepEqual(await page.$$eval('[data-home-recent-group]', (cards) => cards.map((c) => c.dataset.homeRecentGroup)), [
			'album 2\u0000artiste 2',
			'piste:/music/3.flac'
		]);

		await recordPlays(page);
		await page.click('[data-home-replay]');
		await waitInPage(page, () => window.__kvPlays.length === 1);
		assert.deepEqual(await page.evaluate(() => window.__kvPlays), [
			{ path: '/music/1.flac', entries: ['/music/1.flac', '/music/2.flac', '/music/3.flac'] }
		]);

		const reads = (await calls(opened, 'get_recent_files')).length;
		await page.click('[data-home-recent-featured]', { button: 'right' });
		await page.click('[data-row-menu] [data-menu-entry="remove"]');
		await waitInPage(page, () => document.querySelector('[data-home-recent-featured]')?.dataset.path === '/music/2.flac');
		assert.deepEqual((await calls(opened, 'remove_recent_file')).map((e) => e.args), [{ profilId: 1, path: '/music/1.flac' }]);
		assert.ok((await calls(opened, 'get_recent_files')).length > reads);
		await waitInPage(page, () => window.__kvToasts.some((t) => t.type === 'success'));
	});

	it('hides the recently played section when the setting says so', async () => {
		const { page } = await homePage({
			recents: [played(0), played(1)],
			fixtures: { get_all_settings: { value: { language: 'fr', show_recent_in_home: 'false' } } }
		});
		// The continue block shows the latest file, so the history has been read.
		await waitInPage(page, () => document.querySelector('[data-home-featured]')?.dataset.path === '/music/0.flac');
		assert.equal(await page.locator('#recemment-joues').count(), 0);
	});
});
