// Tag batches in Debian's chromium with a fake shell: the progress card (live figures, cancel,
// the report with its failures and retry), the selection bar's entries held back while a batch
// runs, and the selection bar and the folder browser handing their files to the tag workshop.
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
	total_tracks: 3,
	total_albums: 1,
	total_artists: 1,
	is_default: true,
	created_at: '2026-01-01 10:00:00',
	updated_at: null,
	server_id: null,
	server_name: null
};

// Every file but those under /ro/ takes tags; the workshop reads what it is given.
const WORKSHOP_READ = `return args.paths.map((path) => ({ path, tags: { title: path.split('/').pop(), genre: 'Rock' }, cover: null, readable: true, writable: true }));`;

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
		can_write_tags: { compute: `return !args.path.startsWith('/ro/');`, delay: 5 },
		read_workshop_tracks: { compute: WORKSHOP_READ },
		cancel_batch: { value: true },
		...extra
	});
}

async function openPage(extra = {}) {
	const opened = await harness.open({ fixtures: fixtures(extra) });
	await opened.page.goto(harness.url + '/');
	await waitInPage(opened.page, () => document.getElementById('demarrage') === null && !!document.querySelector('[data-frame]') && !!window.__kvAutomation);
	// The listeners are a start-up step; they are there once a batch event can reach the card.
	await waitInPage(opened.page, () => window.__kvFake.listenerCount('batch-done') === 1);
	return opened;
}

const emit = (page, event, payload) => page.evaluate(([e, p]) => window.__kvFake.emit(e, p), [event, payload]);
const text = (page, sel) => page.$eval(sel, (el) => el.textContent.replace(/[ \t\n\r]+/g, ' ').trim());
const begin = (page, jobId, retry = false) =>
	page.evaluate(
		([jobId, retry]) => {
			window.__retried = [];
			window.__kvAutomation.tags.batchStore.begin(jobId, 'Écriture des tags', retry ? (paths) => window.__retried.push(paths) : null);
		},
		[jobId, retry]
	);

describe('the progress card', () => {
	it('shows live figures, cancels once, and reports with "non traités"', async () => {
		const opened = await openPage();
		const { page } = opened;
		const fr = (n) => page.evaluate((n) => new Intl.NumberFormat('fr').format(n), n);
		await begin(page, 'job-1');
		await page.waitForSelector('[data-batch-card][data-running="true"] [data-batch-spinner]');
		assert.equal(await page.$('[data-batch-close]'), null);
		await emit(page, 'batch-progress', { job_id: 'job-1', done: 1234, failed: 2, total: 5000, current: '/musique/Album/07 - Piste.flac' });
		await emit(page, 'batch-progress', { job_id: 'other', done: 1, failed: 0, total: 2, current: '/x/autre.flac' });
		await waitInPage(page, () => document.querySelector('[data-batch-count]')?.textContent.includes('5'));
		assert.notEqual(await fr(1234), '1234', 'French digits are grouped');
		assert.equal(await text(page, '[data-batch-count]'), `${await fr(1234)} / ${await fr(5000)}`);
		assert.equal(await text(page, '[data-batch-percent]'), await page.evaluate(() => new Intl.NumberFormat('fr', { style: 'percent' }).format(0.25)));
		assert.equal(await text(page, '[data-batch-failed]'), '2 échecs');
		assert.equal(await text(page, '[data-batch-current]'), '07 - Piste.flac');
		assert.equal(await page.getAttribute('[data-batch-current]', 'title'), '/musique/Album/07 - Piste.flac');
		assert.equal(await page.getAttribute('[data-batch-bar]', 'style'), 'width: 25%;');

		await page.click('[data-batch-cancel]');
		await waitInPage(page, () => document.querySelector('[data-batch-cancel]')?.disabled === true);
		assert.equal(await text(page, '[data-batch-cancel]'), 'Annulation…');
		await page.click('[data-batch-cancel]', { force: true });
		const cancels = (await opened.callLog()).filter((e) => e.name === 'cancel_batch');
		assert.deepEqual(cancels.map((e) => e.args), [{ jobId: 'job-1' }]);

		await emit(page, 'batch-done', {
			job_id: 'job-1',
			total: 5000,
			succeeded: 1300,
			cancelled: true,
			failures: [
				{ path: '/musique/a/un.flac', error: 'Permission refusée' },
				{ path: '/musique/b/deux.mp3', error: 'Fichier introuvable' }
			]
		});
		await page.waitForSelector('[data-batch-card][data-running="false"] [data-batch-warning]');
		assert.equal(await text(page, '[data-batch-summary]'), `${await fr(1300)} réussis · 2 échecs · ${await fr(3698)} non traités`);
		assert.deepEqual(
			await page.$$eval('[data-batch-failures] li', (els) => els.map((li) => [li.querySelector('[title]').title, li.textContent.replace(/\s+/g, ' ').trim()])),
			[
				['/musique/a/un.flac', 'un.flac Permission refusée'],
				['/musique/b/deux.mp3', 'deux.mp3 Fichier introuvable']
			]
		);
		assert.equal(await page.$('[data-batch-retry]'), null, 'no retry without a retry function');
		assert.equal(await page.$('[data-batch-cancel]'), null);

		// A new batch replaces the report.
		await begin(page, 'job-2');
		await page.waitForSelector('[data-batch-card][data-running="true"]');
		assert.equal(await page.$('[data-batch-summary]'), null);
		assert.equal(await text(page, '[data-batch-count]'), '0 / 0');
		// A report without failures closes itself, but not under the pointer.
		await page.hover('[data-batch-card]');
		await emit(page, 'batch-done', { job_id: 'job-2', total: 3, succeeded: 3, cancelled: false, failures: [] });
		await page.waitForSelector('[data-batch-check]');
		assert.equal(await text(page, '[data-batch-summary]'), '3 réussis');
		await page.mouse.move(0, 0);
		await waitInPage(page, () => !document.querySelector('[data-batch-card]'));
		const jobId = await page.evaluate(() => {
			let s;
			window.__kvAutomation.tags.batchStore.subscribe((v) => (s = v))();
			return s.jobId;
		});
		assert.equal(jobId, null, 'the closed card leaves the store idle');
	});

	it('retries the failed files only, with the retry function given', async () => {
		const { page } = await openPage();
		await begin(page, 'job-r', true);
		await emit(page, 'batch-done', { job_id: 'job-r', total: 3, succeeded: 1, cancelled: false, failures: [{ path: '/m/2.flac', error: 'e' }, { path: '/m/3.flac', error: 'f' }] });
		await page.waitForSelector('[data-batch-retry]');
		assert.equal(await text(page, '[data-batch-summary]'), '1 réussi · 2 échecs');
		await page.click('[data-batch-retry]');
		await waitInPage(page, () => window.__retried.length === 1);
		assert.deepEqual(await page.evaluate(() => window.__retried), [['/m/2.flac', '/m/3.flac']]);
		await waitInPage(page, () => !document.querySelector('[data-batch-card]'));
	});
});

describe('handing files to the workshop', () => {
	const ROWS = [
		{ id: '1', path: '/musique/1.flac', title: 'Un' },
		{ id: '2', path: '/ro/2.flac', title: 'Deux' },
		{ id: '3', path: '/musique/3.mp3', title: 'Trois' }
	];

	it('the selection bar holds its tag entries back during a batch, then opens the writable files', async () => {
		const opened = await openPage();
		const { page } = opened;
		await page.evaluate((rows) => {
			window.__kvAutomation.library.setLibraryHook('openTagDialog', () => {});
			const s = window.__kvAutomation.tracks.selectionStore;
			s.start();
			for (const r of rows) s.toggle(r);
		}, ROWS);
		await page.waitForSelector('[data-selection-action="workshop"]');
		await begin(page, 'job-b');
		await waitInPage(page, () => document.querySelector('[data-selection-action="workshop"]').disabled && document.querySelector('[data-selection-action="tags"]').disabled);
		assert.equal(await page.getAttribute('[data-selection-action="workshop"]', 'title'), "Un traitement est déjà en cours. Attendez qu'il se termine.");
		assert.equal(await page.getAttribute('[data-selection-action="tags"]', 'title'), "Un traitement est déjà en cours. Attendez qu'il se termine.");
		await emit(page, 'batch-done', { job_id: 'job-b', total: 1, succeeded: 1, cancelled: false, failures: [] });
		await waitInPage(page, () => !document.querySelector('[data-selection-action="workshop"]').disabled);

		const from = await page.evaluate(() => location.pathname);
		await page.click('[data-selection-action="workshop"]');
		await waitInPage(page, () => location.pathname === '/library/1/tags');
		await waitInPage(page, () => {
			let s;
			window.__kvAutomation.tags.tagWorkshop.subscribe((v) => (s = v))();
			return !s.loading && s.files.length === 2;
		});
		const ws = await page.evaluate(() => {
			let s;
			window.__kvAutomation.tags.tagWorkshop.subscribe((v) => (s = v))();
			return { source: s.source, origin: s.origin, paths: s.files.map((f) => f.path) };
		});
		assert.deepEqual(ws, { source: 'Sélection', origin: from, paths: ['/musique/1.flac', '/musique/3.mp3'] });
		const log = await opened.callLog();
		const checks = log.filter((e) => e.name === 'can_write_tags');
		assert.equal(checks.length, 3);
		// Asked together: every check starts before the first answer.
		assert.ok(checks.every((c) => c.start < Math.min(...checks.map((x) => x.end))));
		assert.deepEqual(log.find((e) => e.name === 'read_workshop_tracks').args, { paths: ['/musique/1.flac', '/musique/3.mp3'] });
		const toast = await page.waitForSelector('[data-toast]');
		assert.match(await toast.textContent(), /1 fichier écarté \(format non réinscriptible\)/);
	});

	it('the folder browser hands over paths, the folder name and its own route', async () => {
		const DIR = { id: 'd1', path: '/musique', name: 'musique', total_files: 3, total_size: 300, scan_status: 'completed', last_scan_at: '2026-01-01 10:00:00' };
		const file = (path, extra = {}) => ({ name: path.split('/').pop(), path, is_dir: false, size: 100, extension: 'flac', ...extra });
		const opened = await openPage({
			get_library_dirs: { value: [DIR] },
			list_directory: { value: [file('/musique/connu.flac', { track_id: 'k1', title: 'Connu' }), file('/musique/hors.flac'), { name: 'Sous', path: '/musique/Sous', is_dir: true, size: 0 }] }
		});
		const { page } = opened;
		await page.evaluate(() => window.__kvAutomation.navigate('/library/1/folders'));
		await page.click('[data-root-folder="/musique"]');
		await page.click('[data-fix-tags]');
		await waitInPage(page, () => location.pathname === '/library/1/tags');
		await waitInPage(page, () => window.__kvFake.log.some((e) => e.name === 'read_workshop_tracks' && e.outcome === 'ok'));
		const log = await opened.callLog();
		assert.deepEqual(log.filter((e) => e.name === 'can_write_tags').map((e) => e.args.path), ['/musique/connu.flac', '/musique/hors.flac']);
		assert.deepEqual(log.find((e) => e.name === 'read_workshop_tracks').args, { paths: ['/musique/connu.flac', '/musique/hors.flac'] });
		const ws = await page.evaluate(() => {
			let s;
			window.__kvAutomation.tags.tagWorkshop.subscribe((v) => (s = v))();
			return { source: s.source, origin: s.origin };
		});
		assert.deepEqual(ws, { source: 'musique', origin: '/library/1/folders' });
	});
});
