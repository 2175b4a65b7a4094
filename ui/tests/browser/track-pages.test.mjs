// The tracks list over 100,000 generated rows (answers after 5 to 20 ms) and its Play all, the
// track page's previous and next, and the folder browser, in Debian's chromium with a fake shell.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { firstStartFixtures, pauseClock, useHarness, waitInPage } from './harness.mjs';

const harness = useHarness();
const TOTAL = 100_000;

const LIB = {
	id: 1,
	profil_id: 1,
	name: 'Maison',
	description: null,
	cover: null,
	position: 0,
	total_tracks: TOTAL,
	total_albums: 10,
	total_artists: 3,
	is_default: true,
	created_at: '2026-01-01 10:00:00',
	updated_at: null,
	server_id: null,
	server_name: null
};

// Row i of the title order: its letter is the i-th 26th of the list.
const GENERATED = `
	const N = ${TOTAL};
	const L = 'ABCDEFGHIJKLMNOPQRSTUVWXYZ';
	const row = (i) => ({ id: 't' + i, path: '/m/' + i + '.flac', title: L[Math.floor((i * 26) / N)] + ' ' + String(i).padStart(6, '0'),
		artist: 'Artiste', album: 'Album', duration: 200, audio_format: 'FLAC', bits_per_sample: 16, sample_rate: 44100 });
	const from = Math.max(0, args.offset), to = Math.min(N, args.offset + args.limit);
	return { total: N, tracks: Array.from({ length: Math.max(0, to - from) }, (_, k) => row(from + k)) };`;
const LETTERS = `return [...'ABCDEFGHIJKLMNOPQRSTUVWXYZ'].map((letter, k) => ({ letter, offset: Math.ceil((k * ${TOTAL}) / 26) }));`;

function libraryFixtures(extra = {}) {
	return firstStartFixtures({
		get_all_settings: { value: { language: 'fr' } },
		get_libraries: { value: [LIB] },
		get_library: { value: LIB },
		get_albums: { value: [] },
		get_artists: { value: [] },
		get_library_dirs: { value: [] },
		get_library_last_scan: { value: null },
		get_library_stats: { value: { total_duration_sec: 0 } },
		get_tracks_paginated: { compute: GENERATED, delay: [5, 20] },
		get_track_letter_offsets: { compute: LETTERS, delay: [5, 20] },
		...extra
	});
}

async function openAt(path, fixtures) {
	const opened = await harness.open({ fixtures });
	const { page } = opened;
	await page.goto(harness.url + '/');
	await waitInPage(page, () => document.getElementById('demarrage') === null && !!document.querySelector('[data-frame]') && !!window.__kvAutomation);
	await page.evaluate(() => {
		window.__played = [];
		const still = (value) => ({ subscribe: (fn) => (fn(value), () => {}) });
		window.__kvAutomation.library.setPlaybackPort({
			playFromList: (path, entries) => (window.__played.push([path, entries.map((e) => e.path)]), Promise.resolve()),
			selectFromList: () => Promise.resolve(),
			playEntries: () => Promise.resolve(),
			playNext: () => Promise.resolve(),
			enqueue: () => Promise.resolve(),
			dropPaths: () => Promise.resolve(),
			lecture: still({ path: null, status: 'ready' }),
			playStats: still(null)
		});
	});
	await page.evaluate((p) => window.__kvAutomation.navigate(p), path);
	return opened;
}

// The list's state and the first row visible under the table header.
const listState = (page) =>
	page.evaluate(() => {
		const area = document.querySelector('main[data-page-area]');
		const list = document.querySelector('[data-tracks-list]');
		const edge = area.getBoundingClientRect().top + (document.querySelector('[data-track-header]')?.getBoundingClientRect().height ?? 0);
		const rows = [...document.querySelectorAll('[data-track-row]')];
		const first = rows.find((r) => r.getBoundingClientRect().bottom > edge + 1);
		return {
			offset: Number(list.dataset.offset),
			rows: Number(list.dataset.rows),
			total: Number(list.dataset.total),
			mounted: rows.length,
			footer: document.querySelector('[data-tracks-footer]').textContent.replace(/\D/g, ''),
			first: first?.dataset.trackRow ?? null,
			firstTop: first ? first.getBoundingClientRect().top - edge : null,
			idle: document.querySelector('[data-loading-before="false"]') !== null && document.querySelector('[data-loading-after="false"]') !== null
		};
	});

// Scrolls the page area to `where` and gives the first visible row with its place just then.
const scrollTo = (page, where) =>
	page.evaluate((where) => {
		const area = document.querySelector('main[data-page-area]');
		area.scrollTop = where === 'bottom' ? area.scrollHeight - area.clientHeight - 100 : 100;
		const edge = area.getBoundingClientRect().top + document.querySelector('[data-track-header]').getBoundingClientRect().height;
		const first = [...document.querySelectorAll('[data-track-row]')].find((r) => r.getBoundingClientRect().bottom > edge + 1);
		return { id: first.dataset.trackRow, top: first.getBoundingClientRect().top - edge };
	}, where);

const rowTop = (page, id) =>
	page.evaluate((id) => {
		const area = document.querySelector('main[data-page-area]');
		const edge = area.getBoundingClientRect().top + document.querySelector('[data-track-header]').getBoundingClientRect().height;
		const el = document.querySelector(`[data-track-row="${id}"]`);
		return el ? el.getBoundingClientRect().top - edge : null;
	}, id);

async function waitForShift(page, before) {
	await waitInPage(
		page,
		(b) => {
			const list = document.querySelector('[data-tracks-list]');
			const idle = document.querySelector('[data-loading-before="false"]') && document.querySelector('[data-loading-after="false"]');
			return idle && (Number(list.dataset.offset) !== b.offset || Number(list.dataset.rows) !== b.rows);
		},
		before
	);
}

describe('tracks list', () => {
	it('pages 3,000 rows down and back with at most 500 mounted, the first visible row kept in place', async () => {
		const { page } = await openAt('/library/1/tracks', libraryFixtures());
		await page.waitForSelector('[data-track-row="t0"]');
		// Chromium's own anchoring is off on the page area, so the page's own code is what holds rows.
		assert.equal(await page.evaluate(() => getComputedStyle(document.querySelector('main[data-page-area]')).overflowAnchor), 'none');
		let s = await listState(page);
		const check = async (anchor) => {
			await waitForShift(page, s);
			s = await listState(page);
			assert.ok(s.mounted <= 500, `mounted ${s.mounted}`);
			assert.equal(s.mounted, s.rows);
			assert.equal(s.footer, `${s.offset + s.rows}${TOTAL}`);
			const top = await rowTop(page, anchor.id);
			assert.ok(top !== null && Math.abs(top - anchor.top) <= 1, `row ${anchor.id} moved from ${anchor.top} to ${top}`);
		};
		let trims = 0;
		while (s.offset + s.rows < 3000) {
			await check(await scrollTo(page, 'bottom'));
			if (s.offset > 0) trims++;
		}
		assert.ok(trims >= 20, `${trims} trims`);
		assert.equal(s.rows, 500);
		let prepends = 0;
		while (s.offset > 0) {
			await check(await scrollTo(page, 'top'));
			prepends++;
		}
		assert.ok(prepends >= 20, `${prepends} prepends`);
		assert.equal(s.offset, 0);
	});

	it('Play all queues the first 1,000 of 100,000 tracks and says so', async () => {
		const { page } = await openAt('/library/1/tracks', libraryFixtures());
		await page.waitForSelector('[data-track-row="t0"]');
		await page.evaluate(() => {
			window.__kvToasts = [];
			window.__kvAutomation.toasts.subscribe((list) => {
				for (const t of list) if (!window.__kvToasts.some((s) => s.id === t.id)) window.__kvToasts.push(t);
			});
		});
		await page.click('[data-head-action]');
		await waitInPage(page, () => window.__played.length === 1 && window.__kvToasts.length === 1);
		const [path, entries] = await page.evaluate(() => window.__played[0]);
		assert.equal(path, '/m/0.flac');
		assert.equal(entries.length, 1000);
		assert.deepEqual(
			await page.evaluate(() => window.__kvToasts.map((t) => [t.type, t.title, t.message])),
			[['info', 'Tout lire', 'Seuls les 1\u202f000 premiers titres sur 100\u202f000 ont été mis dans la file.']]
		);
	});

	it('jumps to a far letter by reloading 20 rows before it, its first track at the top', async () => {
		const opened = await openAt('/library/1/tracks', libraryFixtures());
		const { page } = opened;
		await page.waitForSelector('[data-rail-letter="T"]:not([disabled])');
		await page.click('[data-rail-letter="T"]');
		const first = Math.ceil((19 * TOTAL) / 26);
		await waitInPage(page, (o) => document.querySelector('[data-tracks-list]')?.dataset.offset === String(o), first - 20);
		await waitInPage(page, (id) => {
			const area = document.querySelector('main[data-page-area]');
			const edge = area.getBoundingClientRect().top + document.querySelector('[data-track-header]').getBoundingClientRect().height;
			const el = document.querySelector(`[data-track-row="${id}"]`);
			return el && Math.abs(el.getBoundingClientRect().top - edge) <= 1;
		}, `t${first}`);
		assert.match(await page.textContent(`[data-track-row="t${first}"] [data-row-title]`), /^T /);
		const reload = (await opened.callLog()).filter((e) => e.name === 'get_tracks_paginated').at(-1);
		assert.deepEqual([reload.args.offset, reload.args.limit, reload.args.sortBy], [first - 20, 100, 'title']);
	});

	it('does not filter on one character and drops an answer overtaken by a newer one', async () => {
		const row = (id, title) => ({ id, path: `/f/${id}.flac`, title, artist: 'A', duration: 10 });
		const opened = await openAt(
			'/library/1/tracks',
			libraryFixtures({
				get_tracks_paginated: {
					by: 'filter',
					answers: {
						null: { compute: GENERATED },
						ab: { held: true, value: { total: 1, tracks: [row('old', 'Périmé')] } },
						abc: { value: { total: 2, tracks: [row('n1', 'Neuf 1'), row('n2', 'Neuf 2')] } }
					}
				}
			})
		);
		const { page } = opened;
		await page.waitForSelector('[data-track-row="t0"]');
		await pauseClock(page);
		const filtered = async () => (await opened.callLog()).filter((e) => e.name === 'get_tracks_paginated' && e.args.filter !== null).map((e) => e.args.filter);
		await page.fill('[data-tracks-filter]', 'a');
		await page.clock.runFor(1000);
		assert.deepEqual(await filtered(), []);
		await page.fill('[data-tracks-filter]', 'ab');
		await page.clock.runFor(299);
		assert.deepEqual(await filtered(), []);
		await page.clock.runFor(1);
		assert.deepEqual(await filtered(), ['ab']);
		await page.fill('[data-tracks-filter]', 'abc');
		await page.clock.runFor(300);
		await page.clock.runFor(10);
		await page.waitForSelector('[data-track-row="n2"]');
		assert.equal(await page.evaluate(() => window.__kvFake.release('get_tracks_paginated')), 1);
		await waitInPage(page, () => window.__kvFake.log.filter((e) => e.name === 'get_tracks_paginated' && e.args.filter === 'ab').every((e) => e.outcome === 'ok'));
		await page.clock.runFor(10);
		assert.deepEqual(await page.$$eval('[data-track-row]', (els) => els.map((e) => e.dataset.trackRow)), ['n1', 'n2']);
		assert.equal(await page.textContent('[data-tracks-footer]').then((t) => t.replace(/\D/g, '')), '22');
	});
});

describe('track page', () => {
	it('opens the previous and next tracks in disc and number order', async () => {
		const track = (id, disc, n) => ({ id, path: `/a/${id}.flac`, title: `Titre ${id}`, artist: 'Artiste', album: 'Album', album_id: 'al1', disc_number: disc, track_number: n,
			duration: 100, audio_format: 'FLAC', bits_per_sample: 24, sample_rate: 96000, created_at: '2026-02-01 10:00:00' });
		const rows = [track('c', 2, 1), track('a', 1, 1), track('b', 1, 2)];
		const { page } = await openAt(
			'/library/1/tracks/b',
			libraryFixtures({
				get_track: { by: 'libraryTrackId', answers: Object.fromEntries(rows.map((r) => [r.id, { value: r }])) },
				get_track_artists: { value: [] },
				get_tracks_by_album: { value: rows }
			})
		);
		await page.waitForSelector('[data-track-header="b"]');
		await page.waitForSelector('[data-track-prev="a"]');
		assert.ok(await page.$('[data-track-next="c"]'));
		assert.equal(await page.textContent('[data-quality-level]'), 'HI-RES');
		assert.equal(await page.textContent('[data-quality-line]'), 'FLAC sans perte 24 bit / 96 kHz');
		await page.click('[data-track-next="c"]');
		await page.waitForSelector('[data-track-header="c"]');
		await page.waitForSelector('[data-track-prev="b"]');
		assert.equal(await page.$('[data-track-next]'), null);
		assert.deepEqual(await page.$$eval('[data-same-album] [data-album-row]', (els) => els.map((e) => e.dataset.albumRow)), ['a', 'b', 'c']);
	});
});

describe('folder browser', () => {
	const DIR = { id: 'd1', path: '/musique', name: 'musique', total_files: 12, total_size: 5 * 1024 * 1024, scan_status: 'completed', last_scan_at: '2026-01-01 10:00:00' };
	const dir = (path) => ({ name: path.split('/').pop(), path, is_dir: true, size: 0, preview: { covers: [], track_count: 2, album_count: 1 } });
	const file = (path, extra = {}) => ({ name: path.split('/').pop(), path, is_dir: false, size: 100, extension: 'flac', ...extra });
	const LISTS = {
		'/musique': [dir('/musique/A'), file('/musique/hors.flac'), file('/musique/connu.flac', { track_id: 'k1', title: 'Connu' })],
		'/musique/A': [dir('/musique/A/B')],
		'/musique/A/B': [dir('/musique/A/B/C')],
		'/musique/A/B/C': [dir('/musique/A/B/C/D')],
		'/musique/A/B/C/D': [file('/musique/A/B/C/D/x.flac')]
	};
	const fixtures = () =>
		libraryFixtures({
			get_library_dirs: { value: [DIR] },
			list_directory: { by: 'path', answers: Object.fromEntries(Object.entries(LISTS).map(([p, v]) => [p, { value: v }])) },
			get_tracks_under_path: { value: [{ id: 'u1', path: '/musique/A/1.flac', title: 'Un' }] }
		});
	const crumbs = (page) => page.$$eval('[data-crumbs] [data-crumb], [data-crumbs] [data-crumb-ellipsis]', (els) => els.map((e) => e.dataset.crumb ?? '…'));

	it('walks down with crumbs, cuts more than four, and cuts the trail back on a crumb', async () => {
		const { page } = await openAt('/library/1/folders', fixtures());
		await page.click('[data-root-folder="/musique"]');
		for (const p of ['/musique/A', '/musique/A/B', '/musique/A/B/C', '/musique/A/B/C/D']) {
			await page.click(`[data-entry="${p}"]`);
			await page.waitForSelector(`[data-crumb="${p}"]`);
		}
		assert.deepEqual(await crumbs(page), ['/musique', '…', '/musique/A/B/C', '/musique/A/B/C/D']);
		assert.equal(await page.getAttribute('[data-crumb-ellipsis]', 'title'), 'A › B');
		await page.click('[data-crumb-ellipsis]');
		await page.waitForSelector('[data-entry="/musique/A/B/C"]');
		assert.deepEqual(await crumbs(page), ['/musique', '/musique/A', '/musique/A/B']);
		await page.click('[data-crumb="/musique"]');
		await page.waitForSelector('[data-entry="/musique/A"]');
		assert.deepEqual(await crumbs(page), ['/musique']);
	});

	it('selects a sub-folder through get_tracks_under_path and plays a file outside the library by its path', async () => {
		const opened = await openAt('/library/1/folders', fixtures());
		const { page } = opened;
		await page.click('[data-root-folder="/musique"]');
		await page.waitForSelector('[data-entry="/musique/A"]');
		await page.click('[data-select-toggle]');
		await page.click('[data-entry="/musique/A"]');
		await waitInPage(page, () => window.__kvFake.log.some((e) => e.name === 'get_tracks_under_path'));
		const call = (await opened.callLog()).find((e) => e.name === 'get_tracks_under_path');
		assert.deepEqual(call.args, { libraryId: 1, path: '/musique/A' });
		await page.click('[data-select-toggle]');
		await page.click('[data-entry="/musique/hors.flac"]');
		await waitInPage(page, () => window.__played.length > 0);
		assert.deepEqual(await page.evaluate(() => window.__played), [['/musique/hors.flac', ['/musique/hors.flac', '/musique/connu.flac']]]);
	});
});
