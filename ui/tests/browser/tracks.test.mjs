// The track table in Debian's chromium with a fake shell, shown through the page's automation
// object before any page uses it: widths, sort, the play rules (pointer and keyboard), the row
// menu, the column picker, the selection with its bar, and the alphabet rail.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { firstStartFixtures, useHarness, waitInPage } from './harness.mjs';

const harness = useHarness();

const row = (n, extra = {}) => ({
	id: String(n),
	path: `/musique/${n}.flac`,
	title: `Morceau ${n}`,
	artist: 'Artiste',
	album: n % 2 ? 'Album impair' : 'Un album au titre bien plus long que les autres',
	album_id: '7',
	library_artist_id: '5',
	duration: 60 + n,
	audio_format: 'FLAC',
	bits_per_sample: 16,
	sample_rate: 44100,
	rating: null,
	track_number: n,
	...extra
});
const ROWS = [1, 2, 3, 4, 5, 6].map((n) => row(n));

async function readyPage({ settings = {}, fixtures = {} } = {}) {
	const opened = await harness.open({
		fixtures: firstStartFixtures({ get_all_settings: { value: { language: 'fr', ...settings } }, ...fixtures })
	});
	await opened.page.goto(harness.url + '/');
	await waitInPage(opened.page, () => document.getElementById('demarrage') === null && !!window.__kvAutomation);
	// The table is mounted into the page area on its own: the home page's content is set aside.
	await opened.page.evaluate(() => document.querySelector('[data-home]')?.setAttribute('hidden', ''));
	// A playback port that records what the table asks of it.
	await opened.page.evaluate(() => {
		window.__played = [];
		const still = (value) => ({ subscribe: (fn) => (fn(value), () => {}) });
		const note = (kind) => (path, entries) => {
			window.__played.push([kind, path, Array.isArray(entries) ? entries.map((e) => e.path) : null]);
			return Promise.resolve();
		};
		window.__kvAutomation.library.setPlaybackPort({
			playFromList: note('play'),
			selectFromList: note('select'),
			playEntries: (entries) => note('entries')(null, entries),
			playNext: (entry) => note('next')(entry.path),
			enqueue: (entry) => note('enqueue')(entry.path),
			dropPaths: () => Promise.resolve(),
			lecture: still({ path: null, status: 'ready' }),
			playStats: still(null)
		});
	});
	return opened;
}

const mountTable = (page, props) =>
	page.evaluate((props) => {
		window.__sorted = [];
		window.__kvAutomation.mount('TrackTable', { libraryId: 3, onsort: (k, d) => window.__sorted.push([k, d]), ...props });
	}, props);

const settingCalls = async (opened, key) =>
	(await opened.callLog()).filter((e) => e.name === 'set_setting' && e.args.key === key).map((e) => e.args.value);
const played = (page) => page.evaluate(() => window.__played);

describe('track table', () => {
	it('merges a dragged width, fits or frees a column on double-click, and asks for header sorts', async () => {
		const opened = await readyPage();
		const { page } = opened;
		await mountTable(page, { rows: ROWS, columns: ['index', 'cover', 'title', 'album', 'duration'] });
		const handle = await page.$('[data-resize="album"]');
		const box = await handle.boundingBox();
		await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
		await page.mouse.down();
		await page.mouse.move(box.x + box.width / 2 + 20, box.y + 5);
		await page.mouse.move(box.x + box.width / 2 + 40.4, box.y + 5);
		await page.mouse.up();
		await waitInPage(page, () => window.__kvFake.log.some((e) => e.name === 'set_setting' && e.args.key === 'track_column_widths'));
		assert.deepEqual(await settingCalls(opened, 'track_column_widths'), ['{"album":216}']);
		// The rows follow the header's width.
		const widths = await page.$$eval('[data-cell="album"]', (els) => [...new Set(els.map((e) => Math.round(e.getBoundingClientRect().width)))]);
		assert.deepEqual(widths, [216]);

		// Fitting: the widest of the label and the values, measured in the table font, plus 28.
		const want = await page.evaluate(() => {
			const ctx = document.createElement('canvas').getContext('2d');
			ctx.font = '12px Inter Variable, system-ui, sans-serif';
			const texts = ['Album', 'Album impair', 'Un album au titre bien plus long que les autres'];
			return Math.min(600, Math.max(32, Math.ceil(Math.max(...texts.map((t) => ctx.measureText(t).width))) + 28));
		});
		await page.dblclick('[data-resize="album"]');
		await waitInPage(page, () => window.__kvFake.log.filter((e) => e.name === 'set_setting' && e.args.key === 'track_column_widths').length >= 2);
		assert.equal((await settingCalls(opened, 'track_column_widths'))[1], JSON.stringify({ album: want }));

		// A flexible column with a stored width goes back to filling the row.
		const titleBox = await (await page.$('[data-resize="title"]')).boundingBox();
		await page.mouse.move(titleBox.x + 2, titleBox.y + 5);
		await page.mouse.down();
		await page.mouse.move(titleBox.x + 62, titleBox.y + 5);
		await page.mouse.up();
		await waitInPage(page, () => document.querySelector('[data-resize="title"]').dataset.fills === 'false');
		await page.dblclick('[data-resize="title"]');
		await waitInPage(page, () => document.querySelector('[data-resize="title"]').dataset.fills === 'true');
		assert.deepEqual(JSON.parse((await settingCalls(opened, 'track_column_widths')).at(-1)), { album: want });

		await page.click('[data-column="duration"] button');
		assert.deepEqual(await page.evaluate(() => window.__sorted), [['duration', 'asc']]);
		assert.equal(await page.$('[data-column="duration"] button:disabled'), null);
		assert.ok(await page.$('[data-column="cover"] button:disabled'));
	});

	it('primes on a click and plays once on a double-click; a single click plays when asked', async () => {
		const opened = await readyPage();
		const { page } = opened;
		await mountTable(page, { rows: ROWS });
		await page.dblclick('[data-track-row="2"] [data-row-title]');
		await waitInPage(page, () => window.__played.length >= 2);
		const paths = ROWS.map((r) => r.path);
		assert.deepEqual(await played(page), [
			['select', '/musique/2.flac', paths],
			['play', '/musique/2.flac', paths]
		]);
		await page.evaluate(() => window.__kvAutomation.tracks.settingsStore.set('single_click_play', 'true'));
		await page.click('[data-track-row="5"] [data-row-title]');
		await waitInPage(page, () => window.__played.length >= 3);
		assert.deepEqual((await played(page)).at(-1), ['play', '/musique/5.flac', paths]);
		// The hover button plays too, without priming.
		await page.hover('[data-track-row="1"]');
		await page.click('[data-track-row="1"] [data-row-play]');
		await waitInPage(page, () => window.__played.length >= 4);
		assert.deepEqual((await played(page)).at(-1), ['play', '/musique/1.flac', paths]);
		assert.equal((await played(page)).length, 4);
	});

	it('draws the hover controls in the hovered or focused row only, and Tab reaches them', async () => {
		const { page } = await readyPage();
		await mountTable(page, { rows: ROWS });
		const withControls = () =>
			page.$$eval('[data-track-row]', (els) => els.filter((e) => e.querySelector('[data-row-play], [data-row-more]')).map((e) => e.dataset.trackRow));
		await page.mouse.move(3, 3);
		assert.deepEqual(await withControls(), []);
		await page.hover('[data-track-row="2"] [data-row-title]');
		assert.deepEqual(await withControls(), ['2']);
		await page.hover('[data-track-row="5"] [data-row-title]');
		assert.deepEqual(await withControls(), ['5']);
		await page.mouse.move(3, 3);
		await waitInPage(page, () => !document.querySelector('[data-row-more]'));

		await page.focus('[data-track-row="4"]');
		assert.deepEqual(await withControls(), ['4']);
		const focused = () => page.evaluate(() => {
			const e = document.activeElement;
			return e ? [e.closest('[data-track-row]')?.dataset.trackRow ?? null, Object.keys(e.dataset).join()] : null;
		});
		await page.keyboard.press('Tab');
		assert.deepEqual(await focused(), ['4', 'rowPlay']);
		await page.keyboard.press('Enter');
		await waitInPage(page, () => window.__played.length >= 1);
		assert.deepEqual(await played(page), [['play', '/musique/4.flac', ROWS.map((r) => r.path)]]);
		for (let i = 0; i < 8 && (await focused())?.[1] !== 'rowMore'; i++) await page.keyboard.press('Tab');
		assert.deepEqual(await focused(), ['4', 'rowMore']);
		await page.keyboard.press('Enter');
		await waitInPage(page, () => !!document.querySelector('[data-row-menu]'));
		await page.click('[data-menu-entry="enqueue"]');
		await waitInPage(page, () => window.__played.length >= 2);
		assert.deepEqual((await played(page)).at(-1), ['enqueue', '/musique/4.flac', null]);
	});

	it('plays a row on Enter and moves between rows with the keys; Enter toggles in selection mode', async () => {
		const { page } = await readyPage();
		await mountTable(page, { rows: ROWS });
		const paths = ROWS.map((r) => r.path);
		const tabStops = () => page.$$eval('[data-track-row][tabindex="0"]', (els) => els.map((e) => e.dataset.trackRow));
		const focused = () => page.evaluate(() => document.activeElement?.dataset.trackRow ?? null);
		assert.deepEqual(await tabStops(), ['1']);
		await page.focus('[data-track-row="1"]');
		await page.keyboard.press('ArrowDown');
		await page.keyboard.press('ArrowDown');
		assert.equal(await focused(), '3');
		assert.deepEqual(await tabStops(), ['3']);
		await page.keyboard.press('Enter');
		await waitInPage(page, () => window.__played.length >= 1);
		assert.deepEqual(await played(page), [['play', '/musique/3.flac', paths]]);
		await page.keyboard.press('End');
		assert.equal(await focused(), '6');
		await page.keyboard.press('ArrowDown');
		assert.equal(await focused(), '6');
		await page.keyboard.press('Home');
		assert.equal(await focused(), '1');
		// Enter on a control inside the row is the control's: a focused row draws its controls.
		await page.focus('[data-track-row="2"]');
		await page.focus('[data-track-row="2"] [data-star-zone="4"]');
		await page.keyboard.press('Enter');

		await page.evaluate(() => window.__kvAutomation.tracks.selectionStore.start());
		await page.focus('[data-track-row="2"]');
		await page.keyboard.press('Enter');
		await page.keyboard.press('ArrowDown');
		await page.keyboard.press('ArrowDown');
		await page.keyboard.press('Shift+Enter');
		const selected = () => page.evaluate(() => window.__kvAutomation.tracks.selectionStore.getSelectedTracks().map((r) => r.id));
		assert.deepEqual(await selected(), ['2', '3', '4']);
		await page.evaluate(() => window.__kvAutomation.tracks.selectionStore.stop());

		// The compact album row plays on Enter too.
		await page.evaluate((rows) => {
			document.querySelector('main[data-page-area]').replaceChildren();
			window.__kvAutomation.mount('AlbumRow', { row: rows[4], context: rows });
		}, ROWS);
		await page.focus('[data-album-row="5"]');
		await page.keyboard.press('Enter');
		await waitInPage(page, () => window.__played.length >= 2);
		assert.deepEqual(await played(page), [
			['play', '/musique/3.flac', paths],
			['play', '/musique/5.flac', paths]
		]);
	});

	it('keeps a "path:" row off the track page and its rating read-only; the menu stays 8 px inside', async () => {
		const opened = await readyPage({ fixtures: { can_write_tags: { value: false } } });
		const { page } = opened;
		const outside = { ...row(9), id: 'path:/ailleurs/9.flac', path: '/ailleurs/9.flac', album_id: null };
		await mountTable(page, { rows: [ROWS[0], outside], columns: ['index', 'title', 'rating'] });
		// Only a hovered or focused row draws its stars' click zones; a "path:" row never does.
		assert.equal(await page.$$eval('[data-track-row="1"] [data-star-zone]', (e) => e.length), 0);
		await page.hover('[data-track-row="path:/ailleurs/9.flac"] [data-star-rating]');
		assert.equal(await page.$$eval('[data-track-row="path:/ailleurs/9.flac"] [data-star-zone]', (e) => e.length), 0);
		await page.hover('[data-track-row="1"] [data-star-rating]');
		await page.waitForSelector('[data-track-row="1"] [data-star-zone="3"]');

		const entries = () => page.$$eval('[data-row-menu] [data-menu-entry]', (els) => els.map((e) => e.dataset.menuEntry));
		await page.click('[data-track-row="1"] [data-row-title]', { button: 'right' });
		assert.deepEqual(await entries(), ['play_now', 'play_next', 'enqueue', 'like', 'add_to_playlist', 'view_track', 'view_album', 'view_artist']);
		await page.mouse.click(3, 3);
		await waitInPage(page, () => !document.querySelector('[data-row-menu]'));
		await page.click('[data-track-row="path:/ailleurs/9.flac"] [data-row-title]', { button: 'right' });
		assert.deepEqual(await entries(), ['play_now', 'play_next', 'enqueue', 'like', 'add_to_playlist', 'view_artist']);

		await page.click('[data-menu-entry="enqueue"]');
		await waitInPage(page, () => window.__played.some((p) => p[0] === 'enqueue'));
		assert.deepEqual((await played(page)).at(-1), ['enqueue', '/ailleurs/9.flac', null]);

		// Opened near the bottom right corner, the menu is moved inside the window.
		const view = await page.evaluate(() => ({ w: innerWidth, h: innerHeight }));
		const box = await (await page.$('[data-track-row="1"]')).boundingBox();
		await page.evaluate(() => (document.querySelector('main[data-page-area]').style.paddingBottom = '0'));
		await page.mouse.click(Math.min(view.w - 2, box.x + box.width - 2), box.y + 5, { button: 'right' });
		const rect = await page.$eval('[data-row-menu]', (e) => e.getBoundingClientRect().toJSON());
		assert.ok(rect.right <= view.w - 8 + 0.5 && rect.left >= 8, JSON.stringify(rect));
		assert.ok(rect.top >= 8 && rect.top + 350 <= view.h - 8 + 0.5, JSON.stringify(rect));
	});

	it('lists tag keys in the picker, filters them, applies the columns and resets the widths', async () => {
		const opened = await readyPage({
			fixtures: {
				get_library_tag_keys: {
					value: [
						{ key: 'composer', filled: 4 },
						{ key: 'custom:MOOD', filled: 2 },
						{ key: 'title', filled: 9 }
					]
				}
			}
		});
		const { page } = opened;
		await page.evaluate(() => window.__kvAutomation.tracks.openColumnPicker(3));
		await waitInPage(page, () => document.querySelectorAll('[data-picker-tag]').length === 2);
		assert.deepEqual((await opened.callLog()).filter((e) => e.name === 'get_library_tag_keys').map((e) => e.args), [{ libraryId: 3 }]);
		const tags = () => page.$$eval('[data-picker-tag]', (els) => els.map((e) => [e.dataset.pickerTag, e.querySelector('[data-filled]').textContent]));
		assert.deepEqual(await tags(), [
			['composer', '4'],
			['custom:MOOD', '2']
		]);
		await page.fill('[data-column-filter]', 'mOOd');
		assert.deepEqual(await tags(), [['custom:MOOD', '2']]);
		assert.deepEqual(await page.$$eval('[data-picker-field]', (els) => els.length), 0);
		await page.check('[data-picker-tag="custom:MOOD"] input');
		await page.fill('[data-column-filter]', '');
		await page.uncheck('[data-picker-field="quality"] input');
		await page.click('[data-reset-widths]');
		await waitInPage(page, () => window.__kvFake.log.some((e) => e.name === 'set_setting' && e.args.key === 'track_column_widths'));
		assert.deepEqual(await settingCalls(opened, 'track_column_widths'), ['{}']);
		assert.deepEqual(await settingCalls(opened, 'track_columns'), []);
		await page.click('[data-dialog-footer] button:last-child');
		await waitInPage(page, () => window.__kvFake.log.some((e) => e.name === 'set_setting' && e.args.key === 'track_columns'));
		assert.deepEqual(JSON.parse((await settingCalls(opened, 'track_columns'))[0]), [
			'index',
			'cover',
			'title',
			'album',
			'rating',
			'duration',
			'tag:custom:MOOD'
		]);
		await waitInPage(page, () => !document.querySelector('[data-column-picker]'));
	});

	it('selects Shift ranges and album groups, and the bar plays the selection', async () => {
		const album = [row(11), row(12)];
		const opened = await readyPage({ fixtures: { get_tracks_by_album: { value: album } } });
		const { page } = opened;
		await mountTable(page, { rows: ROWS });
		await page.evaluate(() => window.__kvAutomation.tracks.selectionStore.start());
		await page.click('[data-track-row="2"] [data-row-title]');
		await page.click('[data-track-row="4"] [data-row-title]', { modifiers: ['Shift'] });
		const selected = () => page.evaluate(() => window.__kvAutomation.tracks.selectionStore.getSelectedTracks().map((r) => r.id));
		assert.deepEqual(await selected(), ['2', '3', '4']);
		assert.deepEqual(await page.$$eval('[data-track-row] input[data-row-check]:checked', (els) => els.length), 3);
		await page.evaluate(() => window.__kvAutomation.tracks.selectionStore.toggleGroupOf('album', 3, 7));
		assert.deepEqual(await selected(), ['2', '3', '4', '11', '12']);
		assert.equal(await page.textContent('[data-selection-count]'), '5 sélectionnés');
		assert.deepEqual(
			(await opened.callLog()).filter((e) => e.name === 'get_tracks_by_album').map((e) => e.args),
			[{ libraryId: 3, libraryAlbumId: '7' }]
		);
		await page.evaluate(() => window.__kvAutomation.tracks.selectionStore.toggleGroupOf('album', 3, 7));
		assert.deepEqual(await selected(), ['2', '3', '4']);
		await page.click('[data-selection-action="play"]');
		await waitInPage(page, () => window.__played.some((p) => p[0] === 'entries'));
		assert.deepEqual(await played(page), [['entries', null, ['/musique/2.flac', '/musique/3.flac', '/musique/4.flac']]]);
		await waitInPage(page, () => !document.querySelector('[data-selection-bar]'));
		assert.equal(await page.evaluate(() => window.__kvAutomation.tracks.selectionStore.getSelectedTracks().length), 0);
	});

	it('the alphabet rail enables present letters and lights the chosen one', async () => {
		const { page } = await readyPage();
		await page.evaluate(() => {
			window.__letters = [];
			window.__kvAutomation.mount('AlphabetRail', { present: ['#', 'B', 'Z'], onletter: (l) => window.__letters.push(l) });
		});
		const enabled = await page.$$eval('[data-rail-letter]:not(:disabled)', (els) => els.map((e) => e.dataset.railLetter));
		assert.deepEqual(enabled, ['#', 'B', 'Z']);
		assert.equal(await page.$$eval('[data-rail-letter]', (els) => els.map((e) => e.textContent).join('')), '#ABCDEFGHIJKLMNOPQRSTUVWXYZ');
		await page.click('[data-rail-letter="B"]');
		assert.equal(await page.getAttribute('[data-rail-letter="B"]', 'data-lit'), 'true');
		await page.click('[data-rail-letter="C"]', { force: true });
		assert.deepEqual(await page.evaluate(() => window.__letters), ['B']);
		await waitInPage(page, () => document.querySelector('[data-rail-letter="B"]').dataset.lit === 'false');
	});
});
