// The tag editor page in Debian's chromium with a fake shell answering in 5–20 ms: the windowed
// grid over 5,000 rows, editing in place and its keys, selection, the column menu, the side
// panel, the problems, the layout by width, writing, and the leave warning.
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
	position: 1,
	total_tracks: 30,
	total_albums: 5,
	total_artists: 3,
	is_default: true,
	created_at: '2026-01-01 10:00:00',
	updated_at: null,
	server_id: null,
	server_name: null
};

const BIG = 5000;
const bigPath = (i) => `/m/big/${String(i).padStart(4, '0')}-song.${i % 2 ? 'mp3' : 'flac'}`;
// The small album: five files, the third unreadable.
const SMALL = ['/m/a/01.flac', '/m/a/02.mp3', '/m/a/03-bad.mp3', '/m/a/04.flac', '/m/a/05.mp3'];

// Tags follow the number in the file name: artist "Band" (every third "Band feat. Guest"),
// genre blank, Rock or Jazz in turn, no album artist.
const READ = `return args.paths.map((path) => {
	const n = Number(/(\\d+)[^/]*$/.exec(path)[1]);
	const genre = ['', 'Rock', 'Jazz', 'Rock'][n % 4];
	return { path, readable: !path.includes('bad'), writable: true, cover: null,
		tags: { title: 'Song ' + n, artist: n % 3 === 0 ? 'Band feat. Guest' : 'Band', album: 'Album', album_artist: '', track_number: n, genre, year: 2001 } };
});`;

function fixtures(extra = {}) {
	return firstStartFixtures({
		get_all_settings: { value: { language: 'fr' } },
		get_libraries: { value: [LIB] },
		get_library: { value: LIB },
		get_albums: { value: [] },
		get_artists: { value: [] },
		get_library_dirs: { value: [] },
		get_library_last_scan: { value: null },
		get_library_stats: { value: { total_duration_sec: 0 } },
		get_library_pins: { value: [] },
		get_tracks_by_album: {
			by: 'libraryAlbumId',
			answers: {
				small: { value: SMALL.map((path) => ({ path, album: 'Petit album' })) },
				other: { value: [{ path: '/m/o/07.flac', album: 'Autre' }] },
				big: { compute: `return Array.from({ length: ${BIG} }, (_, i) => ({ path: (${bigPath})(i), album: 'Grand album' }));` }
			}
		},
		read_workshop_tracks: { compute: READ },
		write_tags_each: { value: 'job-1' },
		...extra
	});
}

/** The started page at /library/1/tags?album=`album`, its rows shown. */
async function openTags(album = 'small', { extra = {}, width = 1280 } = {}) {
	const opened = await harness.open({ fixtures: fixtures(extra), delay: [5, 20] });
	const { page } = opened;
	await page.setViewportSize({ width, height: 900 });
	await page.goto(harness.url + '/');
	await waitInPage(page, () => document.getElementById('demarrage') === null && !!window.__kvAutomation);
	await page.evaluate((a) => window.__kvAutomation.navigate(`/library/1/tags?album=${a}`), album);
	await page.waitForSelector('[data-row]');
	return opened;
}

const row = (path) => `[data-row="${path}"]`;
const cell = (path, field) => `${row(path)} [data-cell="${field}"]`;
const ws = (p) => p.evaluate(() => {
	const s = window.__kvAutomation.tags.tagWorkshop;
	let v;
	s.subscribe((x) => (v = x))();
	return { paths: v.files.map((f) => f.path), edits: Object.fromEntries(v.files.map((f) => [f.path, f.edits])), selected: [...v.selected], undoCount: v.undoCount, revision: v.revision };
});
const selectedRows = (p) => p.$$eval('[data-row][data-selected]', (els) => els.map((e) => e.dataset.row));
const calls = async (opened, name) => (await opened.callLog()).filter((e) => e.name === name);
const noticeText = (p) => p.textContent('[data-notice-text]');

describe('the windowed grid', () => {
	it('mounts about 60 rows at most while scrolling 5,000', async () => {
		const { page: p } = await openTags('big');
		assert.equal(await p.getAttribute('[data-workshop-grid]', 'data-row-count'), String(BIG));
		const seen = [];
		for (let step = 0; step < 12; step++) {
			await p.evaluate((s) => {
				const g = document.querySelector('[data-workshop-grid]');
				g.scrollTop = s * 17_000;
			}, step);
			const index = Math.min(BIG - 1, Math.floor((step * 17_000) / 44) + 2);
			await p.waitForSelector(`[data-row-index="${index}"]`);
			seen.push(await p.$$eval('[data-row]', (els) => els.length));
		}
		assert.ok(Math.max(...seen) <= 60, `mounted ${seen}`);
		assert.ok(Math.min(...seen) >= 10, `mounted ${seen}`);
		// The last row is reachable and reads its own values.
		await p.evaluate(() => (document.querySelector('[data-workshop-grid]').scrollTop = 1e9));
		await p.waitForSelector(`[data-row-index="${BIG - 1}"]`);
		assert.equal((await p.textContent(cell(bigPath(BIG - 1), 'title'))).trim(), `Song ${BIG - 1}`);
	});
});

describe('editing in place', () => {
	it('commits with Enter, Shift+Enter, Tab and blur, abandons with Escape, and ends at the last cell', async () => {
		const { page: p } = await openTags();
		await p.dblclick(cell(SMALL[0], 'title'));
		const input = '[data-cell-input]';
		assert.equal(await p.inputValue(input), 'Song 1');
		await p.keyboard.type('Premier');
		await p.keyboard.press('Enter');
		await p.waitForSelector(`${cell(SMALL[1], 'title')} ${input}`);
		await p.keyboard.type('Second');
		await p.keyboard.press('Shift+Enter');
		await p.waitForSelector(`${cell(SMALL[0], 'title')} ${input}`);
		assert.equal(await p.inputValue(input), 'Premier');
		await p.keyboard.press('Tab');
		await p.waitForSelector(`${cell(SMALL[0], 'artist')} ${input}`);
		await p.keyboard.type('Abandoned');
		await p.keyboard.press('Escape');
		await waitInPage(p, () => !document.querySelector('[data-cell-input]'));
		// Enter towards the unreadable row ends the edit.
		await p.dblclick(cell(SMALL[1], 'album'));
		await p.keyboard.type('  Gone   away ');
		await p.keyboard.press('Enter');
		await waitInPage(p, () => !document.querySelector('[data-cell-input]'));
		// Blur commits.
		await p.dblclick(cell(SMALL[3], 'year'));
		await p.keyboard.type('1999');
		await p.click('[data-workshop-title]');
		await waitInPage(p, () => !document.querySelector('[data-cell-input]'));
		// Tab from the last visible column of the last row commits and ends editing.
		await p.dblclick(cell(SMALL[4], 'genre'));
		await p.keyboard.type('Folk');
		await p.keyboard.press('Tab');
		await waitInPage(p, () => !document.querySelector('[data-cell-input]'));
		const s = await ws(p);
		assert.deepEqual(s.edits[SMALL[0]], { title: 'Premier' });
		assert.deepEqual(s.edits[SMALL[1]], { title: 'Second', album: 'Gone away' });
		assert.deepEqual(s.edits[SMALL[3]], { year: '1999' });
		assert.deepEqual(s.edits[SMALL[4]], { genre: 'Folk' });
		assert.match(await p.getAttribute(cell(SMALL[0], 'title'), 'title'), /^Avant\u00a0: Song 1$/);
		assert.equal(await p.$$eval('[data-row] [data-modified]', (els) => els.length), 4);
	});

	it('F2 edits the first selected title, Ctrl+A selects the readable rows, Ctrl+Z undoes', async () => {
		const { page: p } = await openTags();
		await p.click(cell(SMALL[3], 'album'));
		assert.deepEqual(await selectedRows(p), [SMALL[3]]);
		await p.keyboard.press('F2');
		await p.waitForSelector(`${cell(SMALL[3], 'title')} [data-cell-input]`);
		await p.keyboard.type('Quatre');
		await p.keyboard.press('Escape');
		await p.keyboard.press('Control+a');
		assert.deepEqual(await selectedRows(p), [SMALL[0], SMALL[1], SMALL[3], SMALL[4]]);
		await p.dblclick(cell(SMALL[0], 'title'));
		await p.keyboard.type('Un');
		await p.keyboard.press('Escape');
		assert.deepEqual((await ws(p)).edits[SMALL[0]], {});
		await p.dblclick(cell(SMALL[0], 'title'));
		await p.keyboard.type('Un');
		await p.click('[data-workshop-title]');
		assert.deepEqual((await ws(p)).edits[SMALL[0]], { title: 'Un' });
		await p.keyboard.press('Control+z');
		await waitInPage(p, () => document.querySelector('[data-notice-text]')?.textContent === 'Action annulée');
		assert.deepEqual((await ws(p)).edits[SMALL[0]], {});
		assert.equal(await p.getAttribute('[data-undo]', 'data-undo'), '0');
	});

	it('a Shift-click over an unreadable row skips it; the header tick follows', async () => {
		const { page: p } = await openTags();
		await p.click(cell(SMALL[0], 'album'));
		assert.equal(await p.getAttribute('[data-header-tick]', 'data-header-tick'), 'some');
		await p.click(cell(SMALL[4], 'album'), { modifiers: ['Shift'] });
		assert.deepEqual(await selectedRows(p), [SMALL[0], SMALL[1], SMALL[3], SMALL[4]]);
		assert.equal(await p.getAttribute('[data-header-tick]', 'data-header-tick'), 'all');
		await p.click('[data-header-tick]');
		assert.deepEqual(await selectedRows(p), []);
		await p.click(cell(SMALL[2], 'album'));
		assert.deepEqual(await selectedRows(p), []);
	});
});

describe('the column menu', () => {
	it('offers its four entries and tells when nothing changed', async () => {
		const { page: p } = await openTags();
		await p.hover('[data-col="genre"]');
		await p.click('[data-col-menu-button="genre"]');
		const entries = await p.$$eval('[data-col-menu] [data-col-action]', (els) => els.map((e) => [e.dataset.colAction, e.textContent.trim(), e.disabled]));
		// Files 1, 2, 4, 5 are selected; the first one's genre is Rock.
		assert.deepEqual(entries, [
			['copy', 'Recopier «\u00a0Rock\u00a0» sur la sélection', false],
			['case', 'Casse Titre', false],
			['clear', 'Vider (4)', false],
			['hide', 'Masquer la colonne', false]
		]);
		await p.click('[data-col-action="case"]');
		assert.equal(await noticeText(p), "Rien n'a changé");
		assert.equal(await p.getAttribute('[data-notice]', 'data-notice'), 'plain');
		await p.hover('[data-col="genre"]');
		await p.click('[data-col-menu-button="genre"]');
		await p.click('[data-col-action="copy"]');
		assert.equal(await noticeText(p), 'Genre · recopié · 4 morceaux');
		assert.equal(await p.getAttribute('[data-notice]', 'data-notice'), 'undoable');
		await p.click('[data-notice-undo]');
		assert.equal((await ws(p)).undoCount, 0);
		await p.hover('[data-col="title"]');
		await p.click('[data-col-menu-button="title"]');
		assert.equal(await p.isDisabled('[data-col-action="hide"]'), true);
		assert.equal(await p.isDisabled('[data-col-action="case"]'), false);
		await p.click('[data-workshop-title]');
		await waitInPage(p, () => !document.querySelector('[data-col-menu]'));
		await p.hover('[data-col="year"]');
		await p.click('[data-col-menu-button="year"]');
		assert.equal(await p.isDisabled('[data-col-action="case"]'), true);
		await p.click('[data-col-action="hide"]');
		await waitInPage(p, () => !document.querySelector('[data-col="year"]'));
		assert.equal(await p.evaluate(() => localStorage.getItem('atelier:colonnes:v2')), '["track_number","title","artist","album","genre"]');
	});
});

describe('the side panel', () => {
	it('edits one file, shows per-track fields for two, and a blank commit on differing values changes nothing', async () => {
		const { page: p } = await openTags();
		await p.click(cell(SMALL[0], 'album'));
		assert.equal(await p.getAttribute('[data-workshop-panel]', 'data-workshop-panel'), '1');
		assert.equal(await p.isDisabled('[data-panel-input="title"]'), false);
		assert.equal(await p.inputValue('[data-panel-input="title"]'), 'Song 1');
		assert.equal((await p.textContent('[data-panel-footer]')).trim(), "Les changements s'appliquent à ce morceau.");
		await p.click(cell(SMALL[3], 'album'), { modifiers: ['Control'] });
		assert.equal((await p.textContent('[data-panel-heading]')).trim(), '2 morceaux');
		assert.equal(await p.isDisabled('[data-panel-input="title"]'), true);
		assert.equal(await p.getAttribute('[data-panel-input="title"]', 'placeholder'), 'Propre à chaque morceau');
		assert.equal(await p.getAttribute('[data-panel-input="track_number"]', 'placeholder'), 'Par morceau');
		assert.ok(await p.$('[data-panel-number]'));
		assert.equal((await p.textContent('[data-panel-footer]')).replace(/\s+/g, ' ').trim(), "Les changements s'appliquent à 2 morceaux.");
		// Files 1 and 4 carry Rock and blank genres: differing.
		assert.equal(await p.inputValue('[data-panel-input="genre"]'), '');
		assert.equal(await p.getAttribute('[data-panel-input="genre"]', 'placeholder'), 'Valeurs différentes');
		const before = await ws(p);
		await p.fill('[data-panel-input="genre"]', '   ');
		await p.press('[data-panel-input="genre"]', 'Enter');
		const after = await ws(p);
		assert.equal(after.revision, before.revision);
		assert.equal(await p.inputValue('[data-panel-input="genre"]'), '');
		// A shared value: the album.
		await p.fill('[data-panel-input="album"]', 'Nouveau  nom');
		await p.press('[data-panel-input="album"]', 'Enter');
		assert.equal(await noticeText(p), 'Album · 2 morceaux');
		assert.deepEqual((await ws(p)).edits[SMALL[3]], { album: 'Nouveau nom' });
		await p.click('[data-panel-field="album"] [data-field-revert]');
		assert.deepEqual((await ws(p)).edits[SMALL[3]], {});
	});

	it('ranks genre chips, sets one on the selection, and filters the rows with problems', async () => {
		const { page: p } = await openTags();
		await p.click(cell(SMALL[0], 'album'));
		// Rock is the common genre of the one file selected; Jazz is left.
		assert.deepEqual(await p.$$eval('[data-genre-chip]', (els) => els.map((e) => e.dataset.genreChip)), ['Jazz']);
		await p.click('[data-genre-chip="Jazz"]');
		assert.deepEqual((await ws(p)).edits[SMALL[0]], { genre: 'Jazz' });
		await p.click('[data-menu-button="issues"]');
		const checks = await p.$$eval('[data-check]', (els) => els.map((e) => [e.dataset.check, e.querySelector('[data-check-count]').textContent]));
		// File 4 has no genre, every file lacks an album artist, file 3 (unreadable) is not counted.
		assert.deepEqual(checks, [
			['genre', '1'],
			['album_artist', '4']
		]);
		await p.check('[data-issues-only]');
		assert.equal(await p.getAttribute('[data-workshop-grid]', 'data-row-count'), '5');
		await p.click('[data-fix="fill_album_artist"]');
		assert.equal(await noticeText(p), 'Artiste de l\'album «\u00a0Band\u00a0» posé sur 4 morceaux');
		// Only the unreadable row and file 4 (no genre) are left.
		assert.equal(await p.getAttribute('[data-workshop-grid]', 'data-row-count'), '2');
		assert.deepEqual(await p.$$eval('[data-row]', (els) => els.map((e) => e.dataset.row)), [SMALL[2], SMALL[3]]);
	});

	it('docks at 1280 px and lies over the grid at 1000 px', async () => {
		const { page: p } = await openTags();
		assert.ok(await p.$('[data-panel-place="docked"]'));
		await p.click('[data-panel-toggle]');
		await waitInPage(p, () => !document.querySelector('[data-workshop-panel]'));
		assert.equal(await p.evaluate(() => localStorage.getItem('atelier:panneau')), 'false');
		await p.setViewportSize({ width: 1000, height: 900 });
		await waitInPage(p, () => document.querySelector('[data-workshop-page]')?.dataset.docked === undefined);
		assert.equal(await p.$('[data-workshop-panel]'), null);
		await p.click('[data-panel-toggle]');
		await p.waitForSelector('[data-panel-place="overlay"] [data-workshop-panel]');
		assert.equal(await p.evaluate(() => localStorage.getItem('atelier:panneau')), 'false');
	});
});

describe('loading and writing', () => {
	it('loads an album once, and another album again', async () => {
		const opened = await openTags();
		const { page: p } = opened;
		await p.dblclick(cell(SMALL[0], 'title'));
		await p.keyboard.type('Kept');
		await p.keyboard.press('Enter');
		await p.evaluate(() => window.__kvAutomation.navigate('/library/1/tags?album=small'));
		await p.waitForSelector('[data-row]');
		assert.equal((await calls(opened, 'get_tracks_by_album')).length, 1);
		assert.equal((await calls(opened, 'read_workshop_tracks')).length, 1);
		assert.deepEqual((await ws(p)).edits[SMALL[0]], { title: 'Kept' });
		await p.evaluate(() => window.__kvAutomation.navigate('/library/1/tags?album=other'));
		await p.waitForSelector(row('/m/o/07.flac'));
		assert.equal((await calls(opened, 'read_workshop_tracks')).length, 2);
		assert.equal((await p.textContent('[data-workshop-title]')).trim(), 'Autre');
	});

	it('Ctrl+S in a panel input sends the value being typed', async () => {
		const opened = await openTags();
		const { page: p } = opened;
		await p.click(cell(SMALL[1], 'album'));
		await p.fill('[data-panel-input="composer"]', 'Writer');
		await p.keyboard.press('Control+s');
		await waitInPage(p, () => window.__kvFake.log.some((e) => e.name === 'write_tags_each' && e.outcome === 'ok'));
		assert.deepEqual((await calls(opened, 'write_tags_each')).map((e) => e.args), [{ items: [{ path: SMALL[1], edit: { composer: 'Writer' } }] }]);
		// The written file no longer counts as unsaved, though the batch still runs.
		await waitInPage(p, () => !document.querySelector('[data-changes-chip]'));
		await p.evaluate(() => window.__kvFake.emit('batch-done', { job_id: 'job-1', total: 1, succeeded: 1, failed: 0, cancelled: false, failures: [] }));
		await waitInPage(p, () => document.querySelector('[data-undo]')?.dataset.undo === '0');
	});

	it('Write while a batch runs says so and writes nothing', async () => {
		const opened = await openTags();
		const { page: p } = opened;
		await p.evaluate(() => window.__kvAutomation.tags.batchStore.begin('other-job', 'x'));
		await p.dblclick(cell(SMALL[0], 'title'));
		await p.keyboard.type('Busy');
		await p.keyboard.press('Enter');
		await p.click('[data-workshop-write]');
		await p.waitForSelector('[data-error-line]');
		assert.equal((await p.textContent('[data-error-line]')).trim(), "Un traitement est déjà en cours. Attendez qu'il se termine.");
		assert.equal((await calls(opened, 'write_tags_each')).length, 0);
		assert.deepEqual((await ws(p)).edits[SMALL[0]], { title: 'Busy' });
	});
});

describe('leaving with unsaved edits', () => {
	async function edited() {
		const opened = await openTags();
		const { page: p } = opened;
		await p.dblclick(cell(SMALL[0], 'title'));
		await p.keyboard.type('Unsaved');
		await p.keyboard.press('Enter');
		await p.keyboard.press('Escape');
		return opened;
	}

	it('Back shows the bar; a sidebar link is cancelled once and the second goes through', async () => {
		const { page: p } = await edited();
		await p.click('[data-workshop-back]');
		await p.waitForSelector('[data-leave-warning]');
		assert.match(await p.textContent('[data-leave-warning]'), /1 correction non enregistrée sera perdue/);
		await p.click('[data-leave-keep]');
		await waitInPage(p, () => !document.querySelector('[data-leave-warning]'));
		await p.click('[data-nav="albums"]');
		await p.waitForSelector('[data-leave-warning]');
		assert.equal(new URL(p.url()).pathname, '/library/1/tags');
		await p.click('[data-nav="albums"]');
		await waitInPage(p, () => location.pathname === '/library/1/albums');
		assert.deepEqual((await ws(p)).edits[SMALL[0]], { title: 'Unsaved' });
	});

	it('"Abandonner" clears the store and goes back to the album', async () => {
		const { page: p } = await edited();
		await p.click('[data-workshop-back]');
		await p.click('[data-leave-discard]');
		await waitInPage(p, () => location.pathname === '/library/1/albums/small');
		assert.deepEqual((await ws(p)).paths, []);
	});
});
