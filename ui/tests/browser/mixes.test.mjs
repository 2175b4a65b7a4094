// The mixes page in Debian's chromium with a fake shell: cards draw only near the visible
// area, a click plays the draw, keeping a draw as a playlist counts the tracks really added,
// and deleting a user mix takes two clicks.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { playlistFixtures } from './fake-bridge.js';
import { firstStartFixtures, useHarness, waitInPage } from './harness.mjs';

const harness = useHarness();

const LIB = {
	id: 1,
	profil_id: 1,
	name: 'Maison',
	description: null,
	cover: null,
	position: 0,
	total_tracks: 500,
	total_albums: 40,
	total_artists: 30,
	is_default: true,
	created_at: '2026-01-01 10:00:00',
	updated_at: null,
	server_id: null,
	server_name: null
};

const genre = (nom) => ({ nom, titres: 100, artistes: 12 });

// Five tracks for every draw, named after the mix's genre (or its kind).
const DRAW = `const tag = args.genre ?? args.kind;
	if (tag === 'oublies') return [];
	return [1, 2, 3, 4, 5].map((n) => ({ id: tag + n, path: '/m/' + tag + '/' + n + '.flac', title: 'T' + n, artist: 'A' + n, duration: 200, thumbnail_path: null }));`;

const userMix = (id, name) => ({
	id,
	profil_id: 1,
	name,
	description: null,
	color: '#f59e0b',
	icon: 'mynaui:star',
	track_count: 5,
	position: 0,
	pinned: false,
	is_smart: true,
	is_mix: true,
	server_id: null,
	source_id: 0,
	created_at: '2026-01-01 10:00:00',
	updated_at: '2026-01-01 10:00:00'
});

/** The mixes page in French with `genres` as mix genres; toasts are kept. */
async function mixesPage({ genres, playlists = [], fixtures = {} }) {
	const opened = await harness.open({
		fixtures: firstStartFixtures({
			get_all_settings: { value: { language: 'fr' } },
			get_libraries: { value: [LIB] },
			get_library: { value: LIB },
			get_albums: { value: [] },
			get_artists: { value: [] },
			get_library_dirs: { value: [] },
			get_library_last_scan: { value: null },
			get_library_stats: { value: { total_duration_sec: 0, quality_hires: 0 } },
			get_mix_genres: { value: genres.map(genre) },
			get_mix_tracks: { compute: DRAW },
			get_playlist_tracks_view: { value: [] },
			...playlistFixtures(playlists),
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
	await page.evaluate(() => window.__kvAutomation.navigate('/library/1/mixes'));
	await page.waitForSelector('[data-mixes-section="for-you"] [data-mix-card]');
	return opened;
}

const calls = async (opened, name) => (await opened.callLog()).filter((e) => e.name === name);
const toastsSeen = (page) => page.evaluate(() => window.__kvToasts.map(({ type, title, message }) => ({ type, title, message })));
const ready = (page, key) => waitInPage(page, (k) => document.querySelector(`[data-mix-card="${k}"]`)?.dataset.mixState === 'ready', key);

describe('mixes page', () => {
	it('draws a card only once it comes within 400 px of the visible area', async () => {
		const names = Array.from({ length: 60 }, (_, i) => `g${String(i).padStart(2, '0')}`);
		const opened = await mixesPage({ genres: names });
		const { page } = opened;
		// Each card's distance below the page area's visible part, and whether it drew.
		const distances = () =>
			page.evaluate(() => {
				const area = document.querySelector('main[data-page-area]').getBoundingClientRect();
				return [...document.querySelectorAll('[data-mixes-section="by-genre"] [data-mix-card]')].map((card) => ({
					genre: card.dataset.mixCard.slice('genre:'.length),
					below: card.getBoundingClientRect().top - area.bottom,
					state: card.dataset.mixState
				}));
			});
		// Cards well inside the margin have drawn.
		await waitInPage(page, () => {
			const area = document.querySelector('main[data-page-area]').getBoundingClientRect();
			const cards = [...document.querySelectorAll('[data-mixes-section="by-genre"] [data-mix-card]')];
			return cards.length > 0 && cards.every((c) => c.getBoundingClientRect().top - area.bottom > 350 || c.dataset.mixState === 'ready');
		});
		const drawn = new Set((await calls(opened, 'get_mix_tracks')).map((e) => e.args.genre));
		const cards = await distances();
		const far = cards.filter((c) => c.below > 420);
		assert.ok(far.length > 10, `cards far below: ${far.length}`);
		for (const c of far) assert.ok(!drawn.has(c.genre), `${c.genre}, ${Math.round(c.below)} px below, drew`);
		for (const c of cards.filter((x) => x.below < 350)) assert.ok(drawn.has(c.genre), `${c.genre} near did not draw`);
		assert.deepEqual((await calls(opened, 'get_mix_tracks')).find((e) => e.args.genre === cards[0].genre).args, {
			libraryId: 1,
			kind: 'genre',
			genre: cards[0].genre,
			limit: 50
		});

		const last = cards.at(-1).genre;
		await page.evaluate((k) => document.querySelector(`[data-mix-card="genre:${k}"]`).scrollIntoView({ block: 'end' }), last);
		await ready(page, `genre:${last}`);
		assert.equal((await calls(opened, 'get_mix_tracks')).filter((e) => e.args.genre === last).length, 1);
	});

	it('plays a draw as the queue, and an empty draw not at all', async () => {
		const { page } = await mixesPage({ genres: ['Jazz'] });
		await page.evaluate(() => {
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
		await ready(page, 'genre:jazz');
		await waitInPage(page, () => document.querySelector('[data-mix-card="oublies"]')?.dataset.mixState === 'empty');
		assert.equal(await page.locator('[data-mix-card="oublies"] [data-mix-play]').isDisabled(), true);
		await page.click('[data-mix-card="genre:jazz"] [data-mix-play]');
		await waitInPage(page, () => window.__kvPlayed.length === 1);
		assert.deepEqual(await page.evaluate(() => window.__kvPlayed), [[1, 2, 3, 4, 5].map((n) => `/m/Jazz/${n}.flac`)]);
	});

	it('keeps a draw as a playlist, counting only the tracks added', async () => {
		const opened = await mixesPage({
			genres: ['Jazz'],
			fixtures: {
				add_track_to_playlist: { compute: `if (args.path === '/m/Jazz/3.flac') throw new Error('refusé'); return null;` }
			}
		});
		const { page } = opened;
		await ready(page, 'genre:jazz');
		await page.click('[data-mix-card="genre:jazz"] [data-mix-actions]');
		await page.click('[data-mix-keep]');
		await waitInPage(page, () => window.__kvToasts.some((t) => t.type === 'success'));
		const created = await calls(opened, 'create_playlist');
		assert.equal(created.length, 1);
		assert.match(created[0].args.payload.name, /^Jazz · \d{1,2} \S+$/);
		assert.equal(created[0].args.payload.color, '#8b5cf6');
		const adds = await calls(opened, 'add_track_to_playlist');
		assert.deepEqual(
			adds.map((e) => e.args),
			[1, 2, 3, 4, 5].map((n) => ({ playlistId: 1, path: `/m/Jazz/${n}.flac`, libraryTrackId: `Jazz${n}` }))
		);
		const name = created[0].args.payload.name;
		assert.deepEqual(await toastsSeen(page), [{ type: 'success', title: 'Garder en playlist', message: `4 titres gardés dans «\u00a0${name}\u00a0»` }]);
		// The playlists are read again after the adds (by the log's order: two calls can share a clock tick).
		const log = await opened.callLog();
		assert.ok(log.findLastIndex((e) => e.name === 'get_playlists') > log.findLastIndex((e) => e.name === 'add_track_to_playlist'));
	});

	it('deletes a user mix only on the second click', async () => {
		const opened = await mixesPage({ genres: ['Jazz'], playlists: [userMix(7, 'Soirée')] });
		const { page } = opened;
		await page.waitForSelector('[data-mixes-section="yours"] [data-mix-card="perso:7"]');
		await page.click('[data-mix-card="perso:7"] [data-mix-actions]');
		await page.click('[data-mix-delete]');
		await waitInPage(page, () => document.querySelector('[data-mix-delete]')?.dataset.confirming === 'true');
		assert.equal((await page.textContent('[data-mix-delete]')).trim(), 'Supprimer\u202f?');
		assert.equal((await calls(opened, 'delete_playlist')).length, 0);
		assert.equal(await page.locator('[data-mix-card="perso:7"]').count(), 1);

		await page.click('[data-mix-delete]');
		await waitInPage(page, () => document.querySelector('[data-mix-card="perso:7"]') === null);
		assert.deepEqual((await calls(opened, 'delete_playlist')).map((e) => e.args), [{ playlistId: 7 }]);
		assert.deepEqual(await toastsSeen(page), [{ type: 'success', title: 'Soirée', message: 'Mix supprimé' }]);
		assert.equal(await page.locator('[data-mix-menu]').count(), 0);
	});
});
