// Library selection and the library layout in Debian's chromium with a fake shell: the guard,
// the picker's and the switcher's routes, the Manage menu's flags and toasts, the library form,
// files dropped on the window, deleting a library, the scan on start-up.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { firstStartFixtures, useHarness, waitInPage } from './harness.mjs';

const harness = useHarness();

const lib = (id, extra = {}) => ({
	id,
	profil_id: 1,
	name: `Lib ${id}`,
	description: null,
	cover: null,
	position: 0,
	total_tracks: 10,
	total_albums: 2,
	total_artists: 3,
	is_default: id === 1,
	created_at: '2026-01-01 10:00:00',
	updated_at: null,
	server_id: null,
	server_name: null,
	...extra
});

const LIBS = [lib(1, { name: 'Maison' }), lib(2, { name: 'Voiture' })];

/** Answers of a library page's commands for the libraries of `list`. */
function libraryFixtures(list = LIBS, extra = {}) {
	return {
		get_libraries: { value: list },
		get_library: { by: 'libraryId', answers: Object.fromEntries(list.map((l) => [l.id, { value: l }])) },
		get_albums: { value: [{ id: 'a1', cover_url: null }, { id: 'a2', cover_url: '/c.jpg' }] },
		get_artists: { value: [] },
		get_library_dirs: { value: [{ id: 'd1', library_id: 1, path: '/musique', total_size: 2048, last_scan_at: null, scan_status: 'completed' }] },
		get_library_last_scan: { value: null },
		get_library_stats: { value: { total_duration_sec: 3600 } },
		...extra
	};
}

/** A started page in French at `path`, its toasts recorded in window.__kvToasts. */
async function libraryPage({ fixtures = {}, settings = {}, path = '/', storage } = {}) {
	const opened = await harness.open({
		storage,
		fixtures: firstStartFixtures({ get_all_settings: { value: { language: 'fr', ...settings } }, ...libraryFixtures(), ...fixtures })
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
	if (path !== '/') await navigate(page, path);
	return opened;
}

const navigate = (page, path) => page.evaluate((p) => window.__kvAutomation.navigate(p), path);
const toasts = (page) => page.evaluate(() => window.__kvToasts.map((t) => ({ type: t.type, title: t.title, message: t.message })));
const waitToasts = (page, n) => waitInPage(page, (k) => window.__kvToasts.length >= k, n);
const calls = async (opened, name) => (await opened.callLog()).filter((e) => e.name === name);
const atPath = (page, path) => waitInPage(page, (p) => location.pathname === p, path);

describe('library guard', () => {
	const cases = [
		{
			name: "another profile's library leads to the access-denied toast and home",
			fixture: { value: lib(7, { profil_id: 2 }) },
			toast: { type: 'error', title: 'Accès refusé', message: "Tu n'as pas accès à cette bibliothèque ou elle n'existe plus." }
		},
		{
			name: 'a failed call leads to the access-failed toast and home',
			fixture: { error: 'Bibliothèque 7 introuvable' },
			toast: { type: 'error', title: 'Accès impossible', message: 'Impossible de charger la bibliothèque' }
		}
	];
	for (const c of cases) {
		it(c.name, async () => {
			const opened = await libraryPage({ fixtures: { get_library: c.fixture }, path: '/library/7/albums' });
			const { page } = opened;
			await waitToasts(page, 1);
			await atPath(page, '/');
			assert.deepEqual(await toasts(page), [c.toast]);
			assert.deepEqual((await calls(opened, 'get_library')).map((e) => e.args), [{ libraryId: 7 }]);
		});
	}

	it('shows the head with its figures, the listening time and the sections of the library', async () => {
		const { page } = await libraryPage({ path: '/library/1/tracks' });
		await page.waitForSelector('[data-library-head="1"] [data-head-listening]');
		assert.equal(await page.textContent('[data-head-name]'), 'Maison');
		assert.equal(await page.textContent('[data-head-kicker]'), 'Bibliothèque · Morceaux');
		assert.deepEqual(
			await page.$$eval('[data-head-figure]', (els) => els.map((e) => e.textContent.trim())),
			['10 titres', '2 albums', '3 artistes']
		);
		assert.equal(await page.textContent('[data-head-listening]'), "1 h 00 min d'écoute");
		assert.deepEqual(
			await page.$$eval('[data-library-tabs] [data-tab]', (els) => els.map((e) => e.dataset.tab)),
			['home', 'tracks', 'artists', 'albums', 'genres', 'folders']
		);
		assert.equal(await page.getAttribute('[data-library-tabs] [data-tab="tracks"]', 'aria-current'), 'page');
		// The years of a library whose years are hidden still get their tab, between genres and folders.
		await navigate(page, '/library/1/years');
		await waitInPage(page, () => !!document.querySelector('[data-library-tabs] [data-tab="years"]'));
		assert.deepEqual(
			await page.$$eval('[data-library-tabs] [data-tab]', (els) => els.map((e) => e.dataset.tab)),
			['home', 'tracks', 'artists', 'albums', 'genres', 'years', 'folders']
		);
		// The years page counts its own figures: here no album has a year.
		await waitInPage(page, () => [...document.querySelectorAll('[data-head-figure]')].some((e) => e.textContent.includes('non dat')));
		assert.deepEqual(
			await page.$$eval('[data-head-figure]', (els) => els.map((e) => e.textContent.trim())),
			['2 albums non datés']
		);
		// A section without figures of its own shows the library's, and its size on disk.
		await navigate(page, '/library/1/artists');
		await waitInPage(page, () => !!document.querySelector('[data-head-size]'));
		assert.deepEqual(
			await page.$$eval('[data-head-figure]', (els) => els.map((e) => e.textContent.trim())),
			['3 artistes', '2 albums', '10 titres']
		);
		assert.match(await page.textContent('[data-head-size]'), /^2,0 Ko$/);
	});
});

describe('library routes', () => {
	it('open the remembered section, and the picker keeps or drops the section', async () => {
		const { page } = await libraryPage({ storage: { 'lib-tab-2': 'genres' }, path: '/library/1/albums' });
		await page.waitForSelector('[data-library-head="1"]');
		await page.click('[data-library-picker]');
		await page.click('[data-picker-choose="2"]');
		await atPath(page, '/library/2/albums');
		assert.equal(await page.textContent('[data-picker-name]'), 'Voiture');
		await navigate(page, '/library/2/years');
		await page.waitForSelector('[data-section-page="years"]');
		await page.click('[data-library-picker]');
		await page.click('[data-picker-choose="1"]');
		await atPath(page, '/library/1/tracks');
		// A library's own path opens its last section.
		await navigate(page, '/library/2');
		await atPath(page, '/library/2/genres');
	});

	it('the head switcher goes to the same section of the chosen library', async () => {
		const { page } = await libraryPage({ path: '/library/1/genres' });
		await page.click('[data-head-switch]');
		await page.click('[data-switch-to="2"]');
		await atPath(page, '/library/2/genres');
		assert.equal(await page.textContent('[data-picker-name]'), 'Voiture');
	});
});

describe('Manage menu', () => {
	it('ignores a second rescan while the first is held, with the spinner on the Manage button', async () => {
		const opened = await libraryPage({ fixtures: { rescan_library: { value: null, held: true } }, path: '/library/1/albums' });
		const { page } = opened;
		await page.click('[data-head-manage]');
		assert.equal(await page.textContent('[data-manage-status]'), 'À jour');
		assert.equal(await page.textContent('[data-manage-folder]'), '/musique');
		await page.click('[data-manage-item="rescan"]');
		await waitInPage(page, () => !document.querySelector('[data-manage-menu]') && !!document.querySelector('[data-head-manage] .animate-spin'));
		await page.click('[data-head-manage]');
		assert.equal(await page.textContent('[data-manage-status]'), 'Scan en cours');
		await page.click('[data-manage-item="rescan"]');
		assert.equal((await calls(opened, 'rescan_library')).length, 1);
		await page.evaluate(() => window.__kvFake.release('rescan_library'));
		await waitInPage(page, () => !document.querySelector('[data-head-manage] .animate-spin'));
		assert.equal((await calls(opened, 'rescan_library')).length, 1);
		// After the rescan the list, the content and the head's folders are read again.
		await waitInPage(page, () => window.__kvFake.log.filter((e) => e.name === 'get_library_dirs').length >= 2);
	});

	const fetches = [
		{ name: 'a finished cover fetch', fixture: { value: { found: 4, errors: 0, cancelled: false } }, toast: { type: 'success', title: 'Récupérer les pochettes', message: '4 pochettes récupérées' } },
		{
			name: 'a stopped fetch with errors',
			fixture: { value: { found: 2, errors: 1, cancelled: true } },
			toast: { type: 'info', title: 'Récupérer les pochettes', message: 'Récupération arrêtée\u00a0: 2 trouvées · 1 à réessayer plus tard' }
		},
		{ name: 'a fetch already running', fixture: { error: 'deja_en_cours' }, toast: { type: 'info', title: 'Récupérer les pochettes', message: 'Une récupération est déjà en cours' } },
		{ name: 'a command not there yet', fixture: undefined, toast: { type: 'error', title: 'Erreur', message: 'Command fetch_all_album_covers not found' } }
	];
	for (const c of fetches) {
		it(`shows the toast of ${c.name} and keeps the menu open`, async () => {
			const { page } = await libraryPage({ fixtures: c.fixture ? { fetch_all_album_covers: c.fixture } : {}, path: '/library/1/albums' });
			await page.click('[data-head-manage]');
			await waitInPage(page, () => document.querySelector('[data-manage-item="covers"] [data-manage-badge]')?.textContent === '1');
			assert.equal(await page.textContent('[data-manage-item="covers"] [data-manage-desc]'), '1 album sans pochette');
			await page.click('[data-manage-item="covers"]');
			await waitToasts(page, 1);
			assert.deepEqual(await toasts(page), [c.toast]);
			assert.ok(await page.$('[data-manage-menu="1"]'));
		});
	}
});

describe('library form', () => {
	const cases = [
		{ name: 'an empty name', type: '   ', fixture: { value: lib(9) }, error: 'Le nom est obligatoire', created: false },
		{ name: 'a taken name', type: 'Maison', fixture: { error: 'UNIQUE constraint failed: library.profil_id, library.name' }, error: 'Une bibliothèque avec ce nom existe déjà', created: false },
		{ name: 'another failure', type: 'Jazz', fixture: { error: 'disk I/O error' }, error: 'Une erreur est survenue. Réessaie.', created: false },
		{ name: 'a new name', type: ' Jazz ', fixture: { value: lib(9, { name: 'Jazz' }) }, error: null, created: true }
	];
	for (const c of cases) {
		it(`creating with ${c.name}`, async () => {
			const opened = await libraryPage({ fixtures: { create_library: c.fixture } });
			const { page } = opened;
			await page.click('[data-library-picker]');
			await page.click('[data-picker-new]');
			await page.fill('[data-library-name-input]', c.type);
			await page.keyboard.press('Enter');
			if (c.error) {
				await page.waitForSelector('[data-form-error]');
				assert.equal(await page.textContent('[data-form-error]'), c.error);
				await page.type('[data-library-name-input]', 'x');
				assert.equal(await page.$('[data-form-error]'), null);
			} else {
				await page.waitForSelector('[data-library-form]', { state: 'detached' });
				assert.deepEqual((await calls(opened, 'create_library')).map((e) => e.args), [{ payload: { profil_id: 1, name: 'Jazz', description: null } }]);
			}
			if (!c.created && c.type.trim() === '') assert.equal((await calls(opened, 'create_library')).length, 0);
		});
	}

	it("renames from the picker's Manage menu, opened beside the list", async () => {
		const opened = await libraryPage({ fixtures: { rename_library: { value: null } } });
		const { page } = opened;
		await page.click('[data-library-picker]');
		await page.click('[data-picker-manage="2"]');
		const [list, menu] = await Promise.all(['[data-picker-list]', '[data-manage-menu="2"]'].map((s) => page.locator(s).boundingBox()));
		assert.ok(menu.x >= list.x + list.width - 1, `menu ${JSON.stringify(menu)} right of list ${JSON.stringify(list)}`);
		await page.click('[data-manage-item="rename"]');
		await page.waitForSelector('[data-library-form="rename"]');
		await page.fill('[data-library-name-input]', 'Garage');
		await page.keyboard.press('Enter');
		await page.waitForSelector('[data-library-form]', { state: 'detached' });
		assert.deepEqual((await calls(opened, 'rename_library')).map((e) => e.args), [{ libraryId: 2, name: 'Garage' }]);
	});

	it('renames from the Manage menu only when the name changed', async () => {
		const opened = await libraryPage({ fixtures: { rename_library: { value: null } }, path: '/library/1/albums' });
		const { page } = opened;
		await page.click('[data-head-manage]');
		await page.click('[data-manage-item="rename"]');
		await page.keyboard.press('Enter');
		await page.waitForSelector('[data-library-form]', { state: 'detached' });
		assert.equal((await calls(opened, 'rename_library')).length, 0);
		await page.click('[data-head-manage]');
		await page.click('[data-manage-item="rename"]');
		await page.fill('[data-library-name-input]', 'Salon');
		await page.click('[data-dialog-submit]');
		await waitInPage(page, () => document.querySelector('[data-head-name]')?.textContent === 'Salon');
		assert.deepEqual((await calls(opened, 'rename_library')).map((e) => e.args), [{ libraryId: 1, name: 'Salon' }]);
	});
});

describe('dropped files', () => {
	const drop = (page, paths) => page.evaluate((p) => window.__kvFake.emit('shell:drag-drop', { paths: p, position: { x: 400, y: 300 } }), paths);

	it('shows the overlay while files are over the window', async () => {
		const { page } = await libraryPage({ path: '/library/1/albums' });
		await page.waitForSelector('[data-library-head="1"]');
		await waitInPage(page, () => window.__kvFake.listenerCount('shell:drag-enter') > 0);
		await page.evaluate(() => window.__kvFake.emit('shell:drag-enter', { paths: ['/m/a.flac'], position: { x: 1, y: 1 } }));
		await page.waitForSelector('[data-drop-overlay]');
		assert.match(await page.textContent('[data-drop-overlay]'), /Glissez vos fichiers audio ici/);
		await page.evaluate(() => window.__kvFake.emit('shell:drag-leave', null));
		await page.waitForSelector('[data-drop-overlay]', { state: 'detached' });
	});

	const cases = [
		{ name: 'images only call nothing', paths: ['/p/a.jpg', '/p/b.PNG'], sent: null, toast: { type: 'info', title: 'Aucun fichier audio', message: 'Les fichiers déposés ne sont pas des fichiers audio.' } },
		{ name: 'an upper-case OPUS is imported', paths: ['/m/A.OPUS', '/m/cover.jpg'], sent: ['/m/A.OPUS'], toast: { type: 'success', title: 'Import terminé', message: '1 piste ajoutée' } },
		{ name: 'an .aif file is imported', paths: ['/m/b.aif', '/m/c.flac'], sent: ['/m/b.aif', '/m/c.flac'], toast: { type: 'success', title: 'Import terminé', message: '2 pistes ajoutées' } }
	];
	for (const c of cases) {
		it(c.name, async () => {
			const added = c.sent ? c.sent.map((path) => ({ id: path, path })) : [];
			const opened = await libraryPage({ fixtures: { add_files: { value: added } }, path: '/library/1/albums' });
			const { page } = opened;
			await page.waitForSelector('[data-library-head="1"]');
			await waitInPage(page, () => window.__kvFake.listenerCount('shell:drag-drop') > 0);
			await drop(page, c.paths);
			await waitToasts(page, 1);
			assert.deepEqual(await toasts(page), [c.toast]);
			assert.deepEqual((await calls(opened, 'add_files')).map((e) => e.args), c.sent ? [{ libraryId: 1, files: c.sent }] : []);
		});
	}
});

describe('deleting a library', () => {
	it('drops its tracks from the queue, selects the default of the rest and shows the libraries', async () => {
		const opened = await libraryPage({
			fixtures: {
				remove_library: { value: ['/m/a.flac', '/m/b.flac'] },
				get_tracks_liked: { value: [] },
				// The recent list fails to reload: the deletion still ends on the libraries.
				get_recent_files: { error: 'database is locked' }
			},
			path: '/library/2/albums'
		});
		const { page } = opened;
		await page.evaluate(() => {
			window.__kvDropped = [];
			const lecture = window.__kvAutomation.library.libraryStore;
			const done = () => Promise.resolve();
			window.__kvAutomation.library.setPlaybackPort({
				playFromList: done,
				selectFromList: done,
				playEntries: done,
				playNext: done,
				enqueue: done,
				dropPaths: (paths) => (window.__kvDropped.push(paths), done()),
				lecture,
				playStats: lecture
			});
		});
		await page.waitForSelector('[data-library-head="2"]');
		await page.click('[data-head-manage]');
		await page.click('[data-manage-item="delete"]');
		await page.waitForSelector('[data-confirm-dialog]');
		assert.match(await page.textContent('[data-confirm-dialog]'), /Supprimer la bibliothèque «\u00a0Voiture\u00a0»\u00a0\? Vos fichiers restent sur le disque\./);
		await page.click('[data-dialog-submit]');
		await atPath(page, '/library');
		assert.deepEqual(await page.evaluate(() => window.__kvDropped), [['/m/a.flac', '/m/b.flac']]);
		assert.deepEqual((await calls(opened, 'remove_library')).map((e) => e.args), [{ libraryId: 2 }]);
		assert.deepEqual(await page.$$eval('[data-library-card]', (els) => els.map((e) => e.dataset.libraryCard)), ['1']);
		assert.equal(await page.textContent('[data-card-count]'), '10 titres');
		assert.equal(await page.textContent('[data-picker-name]'), 'Maison');
		const removed = (await calls(opened, 'remove_library'))[0].end;
		const reloads = (await calls(opened, 'get_recent_files')).filter((e) => e.start >= removed);
		assert.equal(reloads.length, 1);
		assert.ok(opened.consoleLines.some((l) => l.startsWith('[bibliothèque] rechargement des favoris et récents :')), opened.consoleLines.join('\n'));
	});
});

describe('scan on start-up', () => {
	const cases = [
		{ name: 'with a library sends one rescan after the output preferences', libraries: LIBS, want: [{ libraryId: 1 }] },
		{ name: 'without a library sends none', libraries: [], want: [] }
	];
	for (const c of cases) {
		it(c.name, async () => {
			const opened = await libraryPage({
				settings: { scan_on_startup: 'true' },
				fixtures: { get_libraries: { value: c.libraries }, rescan_library: { value: null } }
			});
			const { page } = opened;
			await waitInPage(page, () => window.__kvFake.log.some((e) => e.name === 'set_dop_preference' && e.outcome !== 'pending'));
			if (c.want.length) await waitInPage(page, () => window.__kvFake.log.some((e) => e.name === 'rescan_library'));
			const log = await opened.callLog();
			assert.deepEqual(log.filter((e) => e.name === 'rescan_library').map((e) => e.args), c.want);
			if (c.want.length) {
				const dop = log.find((e) => e.name === 'set_dop_preference');
				assert.ok(log.find((e) => e.name === 'rescan_library').start >= dop.end);
			}
		});
	}
});
