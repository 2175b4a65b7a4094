// The import page, the outcomes of both imports and the folders dialog in Debian's chromium with a
// fake shell: the first library made from the page, the toasts, the folder statuses fed by
// import events, rescans while an import runs and the two-click removal; the files an import left
// out, told at its end and listed with their reasons, and the time left from the measured pace.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { firstStartFixtures, pauseClock, useHarness, waitInPage } from './harness.mjs';

const harness = useHarness();

const lib = (id, extra = {}) => ({
	id,
	profil_id: 1,
	name: `Lib ${id}`,
	description: null,
	total_tracks: 0,
	total_albums: 0,
	total_artists: 0,
	is_default: id === 1,
	server_id: null,
	server_name: null,
	...extra
});

/** A started page in French with `fixtures`, at `path`; its toasts recorded. */
async function importPage({ fixtures = {}, path = '/import' } = {}) {
	const opened = await harness.open({
		fixtures: firstStartFixtures({
			get_all_settings: { value: { language: 'fr' } },
			get_albums: { value: [] },
			get_artists: { value: [] },
			get_library_last_scan: { value: null },
			get_library_stats: { value: { total_duration_sec: 0 } },
			...fixtures
		})
	});
	const { page } = opened;
	await page.goto(harness.url + '/');
	await waitInPage(page, () => document.getElementById('demarrage') === null && !!document.querySelector('[data-frame]'));
	await page.evaluate(() => {
		window.__kvToasts = [];
		window.__kvAutomation.toasts.subscribe((list) => {
			for (const t of list) if (!window.__kvToasts.some((s) => s.id === t.id)) window.__kvToasts.push(t);
		});
	});
	await page.evaluate((p) => window.__kvAutomation.navigate(p), path);
	return opened;
}

const toasts = (page) => page.evaluate(() => window.__kvToasts.map((t) => ({ type: t.type, title: t.title, message: t.message })));
const calls = async (opened, name) => (await opened.callLog()).filter((e) => e.name === name);
const emit = (page, event, payload) => page.evaluate(([e, p]) => window.__kvFake.emit(e, p), [event, payload]);

describe('import page without a library', () => {
	it('a taken name shows its error and the page stays', async () => {
		const opened = await importPage({
			fixtures: { 'plugin:dialog|open': { value: '/musique' }, create_library: { error: 'UNIQUE constraint failed: libraries.name' } }
		});
		const { page } = opened;
		await page.waitForSelector('[data-import-name]');
		assert.match(await page.textContent('[data-import-kicker]'), /Première bibliothèque/);
		await page.fill('[data-import-name]', '  Maison ');
		await page.click('[data-import-folder]');
		await page.waitForSelector('[data-import-error]');
		assert.equal(await page.textContent('[data-import-error]'), 'Ce nom est déjà pris');
		assert.deepEqual((await calls(opened, 'create_library')).map((e) => e.args.payload.name), ['Maison']);
		assert.equal(await page.evaluate(() => location.pathname), '/import');
		await page.fill('[data-import-name]', 'Autre');
		await page.waitForSelector('[data-import-error]', { state: 'detached' });
		assert.equal((await calls(opened, 'add_directory')).length, 0);
	});

	it('creates the library, writes its tab, imports the folder and opens it; a second click does nothing', async () => {
		const created = lib(5, { name: 'Ma musique' });
		const opened = await importPage({
			path: '/import?section=albums',
			fixtures: {
				'plugin:dialog|open': { value: '/musique', held: true },
				create_library: { value: created },
				get_library: { value: created },
				add_directory: { value: [{ id: 't1' }, { id: 't2' }] }
			}
		});
		const { page } = opened;
		await page.waitForSelector('[data-import-then]');
		assert.equal(await page.textContent('[data-import-then]'), 'Ensuite\u00a0: Albums');
		await page.click('[data-import-folder]');
		await waitInPage(page, () => document.querySelector('[data-import-folder]').disabled);
		await page.evaluate(() => {
			document.querySelector('[data-import-folder]').click();
			document.querySelector('[data-import-files]').click();
		});
		await page.evaluate(() => window.__kvFake.release('plugin:dialog|open'));
		await waitInPage(page, () => window.__kvToasts.length >= 1);
		assert.deepEqual(await toasts(page), [{ type: 'success', title: 'Fichiers ajoutés', message: '2 pistes ajoutées' }]);
		assert.equal((await calls(opened, 'plugin:dialog|open')).length, 1);
		assert.deepEqual((await calls(opened, 'create_library')).map((e) => e.args.payload.name), ['Ma musique']);
		assert.deepEqual((await calls(opened, 'add_directory')).map((e) => e.args), [{ libraryId: 5, directory: '/musique' }]);
		await waitInPage(page, () => location.pathname.startsWith('/library/5'));
		assert.equal(await page.evaluate(() => localStorage.getItem('lib-tab-5')), 'albums');
	});
});

describe('import outcomes', () => {
	const cases = [
		{ name: 'a busy import', button: 'folder', fixture: { add_directory: { error: 'deja_en_cours' } }, message: 'Un import est déjà en cours' },
		{ name: 'a failed folder', button: 'folder', fixture: { add_directory: { error: 'Dossier introuvable' } }, message: "Impossible d'ajouter le dossier" },
		{ name: 'failed files', button: 'files', fixture: { add_files: { error: 'disque plein' } }, message: "Impossible d'ajouter les fichiers" }
	];
	for (const c of cases) {
		it(`${c.name} shows its toast`, async () => {
			const answer = c.button === 'folder' ? '/musique' : ['/musique/a.flac'];
			const { page, consoleLines } = await importPage({
				fixtures: { get_libraries: { value: [lib(1, { name: 'Maison' })] }, get_library: { value: lib(1, { name: 'Maison' }) }, 'plugin:dialog|open': { value: answer }, ...c.fixture }
			});
			await page.waitForSelector('[data-import-panel]');
			assert.match(await page.textContent('[data-import-kicker]'), /Bibliothèque vide · Maison/);
			await page.click(`[data-import-${c.button}]`);
			await waitInPage(page, () => window.__kvToasts.length >= 1);
			assert.deepEqual(await toasts(page), [{ type: 'error', title: 'Erreur', message: c.message }]);
			assert.ok(consoleLines.some((l) => l.startsWith('[import]')));
		});
	}
});

describe('import end', () => {
	const SKIPPED = [
		{ directory: '/musique', path: '/musique/cassé.flac', kind: 'unreadable', message: 'Invalid data found when processing input' },
		{ directory: '/musique', path: '/musique/caf\ufffd.flac', kind: 'name', message: 'Invalid UTF-8 path' },
		{ directory: '/musique', path: '/musique/espace.flac ', kind: 'extension', message: '' },
		{ directory: '/ailleurs', path: '/ailleurs/x.flac', kind: 'unreadable', message: 'x' }
	];

	it('tells the files left out in the toast and the panel, the folders dialog lists them; no time left before a pace', async () => {
		const maison = lib(1, { name: 'Maison' });
		const opened = await importPage({
			fixtures: {
				get_libraries: { value: [maison] },
				get_library: { value: maison },
				'plugin:dialog|open': { value: '/musique' },
				add_directory: { value: [{ id: 't1' }, { id: 't2' }], held: true },
				get_library_dirs: { value: [{ id: 'a', path: '/musique', name: 'musique', total_files: 2, total_size: 4096, last_scan_at: null, scan_status: 'completed' }] },
				get_import_skipped: { value: SKIPPED }
			}
		});
		const { page } = opened;
		await page.waitForSelector('[data-import-panel]');
		await page.click('[data-import-folder]');
		await waitInPage(page, () => window.__kvFake.log.some((e) => e.name === 'add_directory'));
		await pauseClock(page);
		await emit(page, 'import-start', { library_id: 1, directory: '/musique' });
		// The page's clock stands still: steps it a millisecond at a time until `fn` holds.
		const until = async (fn, arg) => {
			for (let i = 0; i < 200; i++) {
				if (await page.evaluate(fn, arg)) return;
				await page.clock.runFor(1);
			}
			assert.fail(`never: ${fn}`);
		};
		const progress = (current) => ({ library_id: 1, directory: '/musique', current, total: 4003, percent: Math.floor((current * 100) / 4003), file_name: `${current}.flac`, added: 0 });
		// Unchanged files race by at first: no time left from them.
		await emit(page, 'import-progress', progress(1));
		await page.clock.runFor(400);
		await emit(page, 'import-progress', progress(648));
		await until(() => document.querySelector('[data-import-counts]')?.textContent.startsWith('648'));
		assert.equal(await page.textContent('[data-import-counts]'), '648 / 4\u202f003 · 0:00');
		// Then 10 files a second: the time left comes from that pace.
		for (let s = 1; s <= 5; s++) {
			await page.clock.runFor(1000);
			await emit(page, 'import-progress', progress(648 + s * 10));
		}
		await until(() => document.querySelector('[data-import-counts]')?.textContent.startsWith('698'));
		assert.equal(await page.textContent('[data-import-counts]'), '698 / 4\u202f003 · 0:05 · ~5:30 restant');

		await emit(page, 'import-complete', { library_id: 1, directory: '/musique', total: 2, cancelled: false, duration_ms: 5400, skipped: 3 });
		await page.evaluate(() => window.__kvFake.release('add_directory'));
		await until(() => window.__kvToasts.length >= 1);
		assert.deepEqual(await toasts(page), [{ type: 'warning', title: 'Fichiers ajoutés', message: '2 pistes ajoutées · 3 fichiers ignorés' }]);
		await until(() => document.querySelector('[data-import-status]')?.textContent === 'Importation terminée');
		assert.equal(await page.textContent('[data-import-counts]'), '698 / 4\u202f003 · 0:05 · 3 fichiers ignorés');

		await page.clock.resume();
		await page.click('[data-import-folders]');
		await page.waitForSelector('[data-folder="a"] [data-folder-skipped="3"]');
		assert.deepEqual((await calls(opened, 'get_import_skipped')).map((e) => e.args), [{ libraryId: 1 }]);
		await page.click('[data-folder="a"] [data-folder-skipped] summary');
		const listed = await page.$$eval('[data-folder="a"] [data-skipped-file]', (rows) =>
			rows.map((r) => [r.querySelector('[data-skipped-name]').textContent, r.querySelector('[data-skipped-reason]').textContent, r.title])
		);
		assert.deepEqual(listed, [
			['cassé.flac', 'Fichier illisible', '/musique/cassé.flac\nInvalid data found when processing input'],
			['caf\ufffd.flac', 'Nom illisible (pas en UTF-8)', '/musique/caf\ufffd.flac\nInvalid UTF-8 path'],
			['espace.flac ', "Blanc après l'extension", '/musique/espace.flac ']
		]);
	});
});

describe('folders dialog', () => {
	const DIRS = [
		{ id: 'a', path: '/m/a', name: 'a', total_files: 40, total_size: 3 * 1024 * 1024, last_scan_at: null, scan_status: 'completed' },
		{ id: 'b', path: '/m/b', name: 'b', total_files: 0, total_size: 0, last_scan_at: '2026-01-01 10:00:00', scan_status: 'cancelled' },
		{ id: 'c', path: '/m/c', name: 'c', total_files: 2, total_size: 2048, last_scan_at: '2026-01-01 10:00:00', scan_status: 'completed' },
		{ id: 'd', path: '/m/d', name: 'd', total_files: 0, total_size: 0, last_scan_at: null, scan_status: 'completed' }
	];

	async function openDialog(fixtures = {}) {
		const opened = await importPage({
			path: '/library',
			fixtures: {
				get_libraries: { value: [lib(1, { name: 'Maison', total_tracks: 42 })] },
				get_library_dirs: { value: DIRS },
				cancel_task: { value: true },
				remove_library_dir: { value: null },
				get_import_skipped: { value: [] },
				...fixtures
			}
		});
		const { page } = opened;
		await page.click('[data-library-folders]');
		await page.waitForSelector('[data-folder="d"]');
		return opened;
	}

	const status = (page, id) => page.$eval(`[data-folder="${id}"] [data-folder-status]`, (e) => [e.dataset.folderStatus, e.textContent.trim()]);

	it('shows each folder status from the events and offers no rescan while an import runs', async () => {
		const opened = await openDialog({ rescan_library_dir: { value: null, held: true } });
		const { page } = opened;
		assert.match(await page.textContent('[data-folders-subtitle]'), /^4 dossiers · 42 fichiers · 3/);
		assert.deepEqual(await status(page, 'b'), ['cancelled', 'Scan interrompu']);
		assert.equal((await status(page, 'c'))[0], 'scanned');
		assert.match((await status(page, 'c'))[1], /^Scanné /);
		assert.deepEqual(await status(page, 'd'), ['never', 'Jamais scanné']);

		await emit(page, 'import-listing', { library_id: 1, directory: '/m/a', found: 7 });
		await waitInPage(page, () => document.querySelector('[data-folder="a"] [data-folder-status]').dataset.folderStatus === 'listing');
		assert.deepEqual(await status(page, 'a'), ['listing', 'Recherche des fichiers… 7']);
		assert.ok(await page.$eval('[data-folder="c"] [data-folder-rescan]', (b) => b.disabled));
		await emit(page, 'import-progress', { library_id: 1, directory: '/m/a', current: 3, total: 9, percent: 33, file_name: 'x.flac', added: 3 });
		await waitInPage(page, () => document.querySelector('[data-folder="a"] [data-folder-status]').dataset.folderStatus === 'importing');
		assert.deepEqual(await status(page, 'a'), ['importing', '3 / 9']);
		await page.click('[data-folder="a"] [data-folder-stop]');
		await waitInPage(page, () => document.querySelector('[data-folder="a"] [data-folder-status]').dataset.folderStatus === 'stopping');
		assert.deepEqual(await status(page, 'a'), ['stopping', 'Arrêt…']);
		assert.deepEqual((await calls(opened, 'cancel_task')).map((e) => e.args), [{ taskId: 'import' }]);
		await emit(page, 'import-complete', { library_id: 1, directory: '/m/a', total: 9, skipped: 0, duration_ms: 100, cancelled: true });
		await waitInPage(page, () => !document.querySelector('[data-folder="c"] [data-folder-rescan]').disabled);

		await page.click('[data-folder="c"] [data-folder-rescan]');
		await waitInPage(page, () => document.querySelector('[data-folder="c"] [data-folder-status]').dataset.folderStatus === 'scanning');
		assert.deepEqual(await status(page, 'c'), ['scanning', 'Scan…']);
		assert.deepEqual((await calls(opened, 'rescan_library_dir')).map((e) => e.args), [{ libraryId: 1, dirId: 'c' }]);
		await page.evaluate(() => window.__kvFake.release('rescan_library_dir'));
		await waitInPage(page, () => document.querySelector('[data-folder="c"] [data-folder-status]').dataset.folderStatus === 'scanned');
	});

	it('a refused rescan reads that an import runs', async () => {
		const { page } = await openDialog({ rescan_library_dir: { error: 'deja_en_cours' } });
		await page.click('[data-folder="c"] [data-folder-rescan]');
		await waitInPage(page, () => window.__kvToasts.length >= 1);
		assert.deepEqual(await toasts(page), [{ type: 'error', title: 'Erreur', message: 'Un import est déjà en cours' }]);
	});

	it('removes a folder on the second click only', async () => {
		const opened = await openDialog();
		const { page } = opened;
		await page.click('[data-folder="d"] [data-folder-remove]');
		await page.waitForSelector('[data-folder="d"] [data-folder-remove="confirm"]');
		assert.equal((await page.textContent('[data-folder="d"] [data-folder-remove]')).trim(), 'Confirmer');
		assert.equal((await calls(opened, 'remove_library_dir')).length, 0);
		await page.click('[data-folder="d"] [data-folder-remove]');
		await page.waitForSelector('[data-folder="d"]', { state: 'detached' });
		assert.deepEqual((await calls(opened, 'remove_library_dir')).map((e) => e.args), [{ dirId: 'd' }]);
	});

	it('a first click left alone turns back after 4 s', async () => {
		const opened = await openDialog();
		const { page } = opened;
		await page.clock.install();
		await page.click('[data-folder="c"] [data-folder-remove]');
		await page.waitForSelector('[data-folder="c"] [data-folder-remove="confirm"]');
		await page.clock.runFor(4000);
		await page.waitForSelector('[data-folder="c"] [data-folder-remove="idle"]');
		assert.equal((await calls(opened, 'remove_library_dir')).length, 0);
	});
});
