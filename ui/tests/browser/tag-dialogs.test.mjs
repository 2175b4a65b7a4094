// The tag dialogs, the collection menu and the cover search in Debian's chromium with a fake
// shell: the unsaved-changes guard, Escape's order, the edits sent, the batch start, the menu's
// entries and the numbered cover searches.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { firstStartFixtures, useHarness, waitInPage } from './harness.mjs';

const harness = useHarness();

const PNG = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==';
const TAGS = { title: 'Song', artist: 'Band', album: 'Album', comment: 'old note', track_number: 1, total_tracks: 2 };
const IMAGES = [
	{ id: 'a1', src: PNG, picture_type: 3, description: null, mime_type: 'image/png', bytes: 70, embedded: true },
	{ id: 'b2', src: PNG, picture_type: 4, description: null, mime_type: 'image/png', bytes: 70, embedded: true }
];

/** A started page in French with extra fixtures. */
async function page(fixtures = {}) {
	const opened = await harness.open({ fixtures: firstStartFixtures({ get_all_settings: { value: { language: 'fr' } }, ...fixtures }) });
	await opened.page.goto(harness.url + '/');
	await waitInPage(opened.page, () => document.getElementById('demarrage') === null && !!window.__kvAutomation);
	return opened;
}

const calls = (p, name) => p.evaluate((name) => window.__kvFake.log.filter((e) => e.name === name), name);
const text = (p, selector) => p.locator(selector).innerText();
const isOpen = (p) => p.evaluate(() => !!document.querySelector('[data-popin]'));

/** Opens the single-file editor on /m/a.mp3 and waits for its fields. */
async function openFile(p) {
	await p.evaluate(() => {
		window.__saved = 0;
		window.__kvAutomation.tags.openTagDialog('file', { path: '/m/a.mp3', onsaved: () => window.__saved++ });
	});
	await waitInPage(p, () => !!document.querySelector('[data-tag-input="title"]') && !document.querySelector('[data-tag-loading]'));
}

const FILE = { read_track_tags: { value: TAGS }, read_track_images: { value: IMAGES }, write_track_tags: { value: null } };

describe('the single-file editor', () => {
	it('guards every way of closing while changed; Abandonner closes and Continuer stays', async () => {
		const { page: p } = await page(FILE);
		await openFile(p);
		assert.equal(await text(p, '[data-tag-footer-start]'), 'Aucune modification');
		await p.locator('[data-tag-input="comment"]').fill('');
		assert.match(await text(p, '[data-tag-changed-count]'), /^1 champ modifié$/);

		const ways = [
			['cancel', () => p.locator('[data-tag-cancel]').click()],
			['close', () => p.locator('[data-popin-close]').click()],
			['backdrop', () => p.locator('[data-popin-backdrop]').click({ position: { x: 5, y: 5 } })],
			['Escape', () => p.keyboard.press('Escape')]
		];
		for (const [name, close] of ways) {
			await close();
			await waitInPage(p, () => !!document.querySelector('[data-tag-unsaved]'));
			assert.ok(await isOpen(p), name);
			await p.locator('[data-tag-keep]').click();
			await waitInPage(p, () => !document.querySelector('[data-tag-unsaved]'));
		}
		await p.locator('[data-tag-cancel]').click();
		await p.locator('[data-tag-discard]').click();
		await waitInPage(p, () => !document.querySelector('[data-popin]'));
		assert.equal((await calls(p, 'write_track_tags')).length, 0);
	});

	it('closes without asking when nothing changed, and while saving', async () => {
		const { page: p } = await page({ ...FILE, write_track_tags: { value: null, held: true } });
		await openFile(p);
		await p.keyboard.press('Escape');
		await waitInPage(p, () => !document.querySelector('[data-popin]'));
		await openFile(p);
		await p.locator('[data-tag-input="title"]').fill('New');
		await p.keyboard.press('Control+Enter');
		await waitInPage(p, () => window.__kvFake.log.some((e) => e.name === 'write_track_tags'));
		await p.locator('[data-popin-close]').click();
		await waitInPage(p, () => !document.querySelector('[data-popin]'));
	});

	it('sends only the emptied comment on Ctrl+Enter, then reports the save and closes', async () => {
		const { page: p } = await page(FILE);
		await openFile(p);
		await p.locator('[data-tag-input="comment"]').fill('');
		await p.keyboard.press('Control+Enter');
		await waitInPage(p, () => !document.querySelector('[data-popin]'));
		const [write] = await calls(p, 'write_track_tags');
		assert.deepEqual(write.args, { path: '/m/a.mp3', edit: { comment: '' } });
		assert.equal(await p.evaluate(() => window.__saved), 1);
	});

	it('words changed pictures, sends them in order, and a move back sends none', async () => {
		const { page: p } = await page(FILE);
		await openFile(p);
		await p.locator('[data-image-row="a1"] [data-image-action="down"]').click();
		assert.equal(await text(p, '[data-tag-changed-count]'), 'médias modifiés');
		await p.locator('[data-image-row="a1"] [data-image-action="up"]').click();
		assert.equal(await text(p, '[data-tag-footer-start]'), 'Aucune modification');
		await p.locator('[data-image-row="b2"] [data-image-action="cover"]').click();
		assert.deepEqual(await p.locator('[data-image-row]').evaluateAll((rows) => rows.map((r) => r.dataset.pictureType)), ['0', '3']);
		await p.locator('[data-tag-submit]').click();
		await waitInPage(p, () => !document.querySelector('[data-popin]'));
		const [write] = await calls(p, 'write_track_tags');
		assert.deepEqual(write.args.edit, {
			images: [
				{ id: 'a1', path: null, picture_type: 0, description: null },
				{ id: 'b2', path: null, picture_type: 3, description: null }
			]
		});
	});

	it('takes Escape for the zoom view first, then the unsaved bar, then the frame', async () => {
		const { page: p } = await page(FILE);
		await openFile(p);
		await p.locator('[data-tag-input="title"]').fill('Changed');
		await p.locator('[data-tag-cover]').hover();
		await p.locator('[data-tag-zoom]').click();
		await waitInPage(p, () => !!document.querySelector('[data-tag-zoom-view]'));
		await p.keyboard.press('Escape');
		await waitInPage(p, () => !document.querySelector('[data-tag-zoom-view]'));
		assert.equal(await p.locator('[data-tag-unsaved]').count(), 0);
		await p.keyboard.press('Escape');
		await waitInPage(p, () => !!document.querySelector('[data-tag-unsaved]'));
		await p.keyboard.press('Escape');
		await waitInPage(p, () => !document.querySelector('[data-tag-unsaved]'));
		assert.ok(await isOpen(p));
	});

	it('shows a folder cover apart and makes the first added picture the front cover', async () => {
		const folder = [{ id: 'f9', src: PNG, picture_type: 3, mime_type: 'image/png', bytes: 70, embedded: false }];
		const prepared = { src: PNG, mime_type: 'image/png', bytes: 70, original_bytes: 70, recompressed: false, width: 1, height: 1 };
		const { page: p } = await page({ ...FILE, read_track_images: { value: folder }, 'plugin:dialog|open': { value: '/tmp/new.png' }, prepare_image: { value: prepared } });
		await openFile(p);
		assert.equal(await p.locator('[data-folder-cover]').count(), 1);
		assert.equal(await p.locator('[data-image-row]').count(), 0);
		await p.locator('[data-tag-add-first]').click();
		await waitInPage(p, () => document.querySelectorAll('[data-image-row]').length === 1);
		await p.locator('[data-tag-submit]').click();
		await waitInPage(p, () => !document.querySelector('[data-popin]'));
		const [write] = await calls(p, 'write_track_tags');
		assert.deepEqual(write.args.edit, { images: [{ id: null, path: '/tmp/new.png', picture_type: 3, description: null }] });
	});
});

describe('the multi-file editor', () => {
	const PATHS = ['/m/1.flac', '/m/2.mp3', '/m/3.mp3'];
	const READS = {
		read_track_tags: {
			by: 'path',
			answers: { '/m/1.flac': { value: { genre: 'Rock', album: 'A' } }, '/m/2.mp3': { error: 'illisible' }, '/m/3.mp3': { value: { genre: 'Rock', album: 'B' } } }
		},
		write_tags_each: { value: 'job-1' },
		write_tags_batch: { value: 'job-2' }
	};
	const open = async (p, paths = PATHS) => {
		await p.evaluate((paths) => window.__kvAutomation.tags.openTagDialog('files', { paths }), paths);
		await waitInPage(p, () => !!document.querySelector('[data-files-tag-dialog]') && !document.querySelector('[data-tag-loading]'));
	};

	it('marks mixed fields, counts the fields it will erase and numbers every given path', async () => {
		const { page: p } = await page(READS);
		await open(p);
		assert.equal(await p.locator('[data-tag-input="album"]').getAttribute('placeholder'), 'Valeurs multiples');
		assert.equal(await p.locator('[data-tag-input="genre"]').inputValue(), 'Rock');
		assert.equal(await text(p, '[data-tag-submit]'), 'Appliquer à 3');
		await p.locator('[data-tag-input="album"]').fill('x');
		await p.locator('[data-tag-input="album"]').fill('');
		assert.equal(await text(p, '[data-tag-warning="album"]'), 'Effacera les valeurs de tous les fichiers');
		assert.equal(await text(p, '[data-will-erase-bar]'), '1 champ sera effacé sur · 3 fichiers');
		await p.locator('[data-number-tracks]').check();
		assert.equal(await p.locator('[data-tag-input="total_tracks"]').inputValue(), '3');
		await p.keyboard.press('Control+Enter');
		await waitInPage(p, () => !document.querySelector('[data-popin]'));
		const [write] = await calls(p, 'write_tags_each');
		assert.deepEqual(
			write.args.items.map((i) => [i.path, i.edit]),
			PATHS.map((path, n) => [path, { album: '', total_tracks: '3', track_number: String(n + 1) }])
		);
		assert.equal(await p.evaluate(() => window.__kvAutomation.tags.batchStore.isRunning()), true);
	});

	it('leaves an equal field alone and refuses while a batch runs', async () => {
		const { page: p } = await page(READS);
		await p.evaluate(() => window.__kvAutomation.tags.batchStore.begin('other', 'Écriture des tags'));
		await open(p);
		await p.locator('[data-tag-input="year"]').fill('1999');
		await p.locator('[data-tag-submit]').click();
		assert.equal(await text(p, '[data-tag-error]'), 'Un traitement est déjà en cours. Attendez qu\u2019il se termine.'.replace('\u2019', "'"));
		await p.evaluate(() => window.__kvAutomation.tags.batchStore.dismiss());
		await p.locator('[data-tag-submit]').click();
		await waitInPage(p, () => !document.querySelector('[data-popin]'));
		const [write] = await calls(p, 'write_tags_batch');
		assert.deepEqual(write.args, { paths: PATHS, edit: { year: '1999' } });
	});

	it('says so when no file could be read', async () => {
		const { page: p } = await page({ read_track_tags: { error: 'illisible' } });
		await open(p, ['/m/x.mp3', '/m/y.mp3']);
		assert.equal(await text(p, '[data-tag-error]'), "Aucun des fichiers sélectionnés n'a pu être lu.");
		assert.ok(await p.locator('[data-tag-submit]').isDisabled());
	});
});

describe('the collection menu', () => {
	const mountMenu = (p, props) =>
		p.evaluate((props) => {
			window.__closed = 0;
			window.__covered = 0;
			window.__unmount = window.__kvAutomation.mount('CollectionMenu', {
				...props,
				x: 1270,
				y: 890,
				oncover: () => window.__covered++,
				onclose: () => (window.__closed++, window.__unmount?.())
			});
		}, props);
	const entries = (p) => p.locator('[data-collection-menu] [data-menu-entry]').evaluateAll((els) => els.map((e) => e.dataset.menuEntry));
	const ALBUM = { type: 'album', title: 'Album', artistName: 'Band', albumId: 'al1', libraryId: 1 };

	it('offers its entries per type and stays 8 px inside the window', async () => {
		const { page: p } = await page({ get_library_pins: { value: [] }, get_tracks_by_composer: { value: [] } });
		await mountMenu(p, ALBUM);
		const box = await p.locator('[data-collection-menu]').boundingBox();
		assert.deepEqual([box.x, box.y], [1280 - 8 - 220, 900 - 8 - 320]);
		assert.deepEqual(await entries(p), ['play_all', 'play_next', 'enqueue_all', 'add_to_playlist', 'pin', 'change_cover']);
		await p.locator('[data-menu-entry="change_cover"]').click();
		assert.deepEqual((await entries(p)).slice(-3), ['cover_deezer', 'cover_search', 'cover_file']);
		await p.evaluate(() => window.__unmount());
		await mountMenu(p, { type: 'composer', name: 'Writer', libraryId: 1 });
		assert.equal(await text(p, '[data-collection-title]'), 'Writer');
		assert.deepEqual(await entries(p), ['play_all', 'play_next', 'enqueue_all', 'add_to_playlist']);
		await p.locator('[data-menu-entry="play_all"]').click();
		await waitInPage(p, () => window.__closed === 1);
		const [load] = await calls(p, 'get_tracks_by_composer');
		assert.deepEqual(load.args, { libraryId: 1, name: 'Writer' });
		await mountMenu(p, { type: 'genre', name: 'Jazz', libraryId: 1 });
		assert.equal(await text(p, '[data-menu-entry="play_all"]'), 'Lire tout le genre');
		assert.deepEqual(await entries(p), ['play_all', 'play_next', 'enqueue_all', 'add_to_playlist']);
	});

	it('disables its entries while an action runs', async () => {
		const { page: p } = await page({ fetch_album_cover: { value: true, held: true }, get_albums: { value: [] }, get_artists: { value: [] } });
		await mountMenu(p, ALBUM);
		await p.locator('[data-menu-entry="change_cover"]').click();
		await p.locator('[data-menu-entry="cover_deezer"]').click();
		await waitInPage(p, () => document.querySelector('[data-collection-menu]')?.dataset.busy === 'true');
		assert.ok(await p.locator('[data-menu-entry="play_all"]').isDisabled());
		await p.evaluate(() => window.__kvFake.release('fetch_album_cover'));
		await waitInPage(p, () => window.__closed === 1 && window.__covered === 1);
		await waitInPage(p, () => document.querySelector('[data-toast]')?.textContent.includes('Pochette récupérée depuis Deezer'));
	});
});

describe('the cover search', () => {
	const hit = (title) => ({ title, artist: 'Band', cover_small: PNG, cover_xl: `https://cdn-images.dzcdn.net/${title}.jpg` });
	const SEARCHES = {
		search_deezer_covers: { by: 'query', answers: { 'Band Album': { value: [hit('old')], held: true }, Other: { value: [hit('new'), hit('newer')] } } },
		apply_deezer_cover: { value: null },
		get_albums: { value: [] },
		get_artists: { value: [] }
	};

	it('keeps only the newest answer, drops the chosen hit on a new search, and applies', async () => {
		const { page: p } = await page(SEARCHES);
		await p.evaluate(() => {
			window.__covered = 0;
			window.__closed = 0;
			window.__unmount = window.__kvAutomation.mount('CollectionMenu', {
				type: 'album', title: 'Album', artistName: 'Band', albumId: 'al1', libraryId: 1, x: 10, y: 10,
				oncover: () => window.__covered++, onclose: () => (window.__closed++, window.__unmount?.())
			});
		});
		await p.locator('[data-menu-entry="change_cover"]').click();
		await p.locator('[data-menu-entry="cover_search"]').click();
		await waitInPage(p, () => !!document.querySelector('[data-cover-search]') && !document.querySelector('[data-collection-menu]'));
		// The button waits while a search runs; Enter starts the second one at once.
		await p.locator('[data-cover-search-input]').fill('Other');
		await p.locator('[data-cover-search-input]').press('Enter');
		await waitInPage(p, () => document.querySelectorAll('[data-cover-hit]').length === 2);
		await p.evaluate(() => window.__kvFake.release('search_deezer_covers'));
		await waitInPage(p, () => window.__kvFake.log.filter((e) => e.name === 'search_deezer_covers').every((e) => e.outcome !== 'pending'));
		assert.deepEqual(await p.locator('[data-cover-hit] span').allInnerTexts(), ['new', 'Band', 'newer', 'Band']);

		await p.locator('[data-cover-hit="0"]').click();
		assert.equal(await p.locator('[data-cover-search-footer]').count(), 1);
		await p.locator('[data-cover-search-go]').click();
		await waitInPage(p, () => document.querySelectorAll('[data-cover-hit]').length === 2);
		assert.equal(await p.locator('[data-cover-search-footer]').count(), 0);

		await p.locator('[data-cover-hit="1"]').click();
		await p.locator('[data-cover-apply]').click();
		await waitInPage(p, () => window.__closed === 1 && !document.querySelector('[data-cover-search]'));
		const [apply] = await calls(p, 'apply_deezer_cover');
		assert.deepEqual(apply.args, { albumId: 'al1', coverUrl: 'https://cdn-images.dzcdn.net/newer.jpg' });
		assert.equal(await p.evaluate(() => window.__covered), 1);
		await waitInPage(p, () => document.querySelector('[data-toast]')?.textContent.includes('Pochette de «\u00a0newer\u00a0» appliquée'));
	});
});
