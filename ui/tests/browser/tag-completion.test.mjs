// Online tag completion in Debian's chromium with a fake shell: the album dialog's edition
// search and its fields step over a small workshop kept in the page, and the single-file
// track lookup with its comparison.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { firstStartFixtures, useHarness, waitInPage } from './harness.mjs';

const harness = useHarness();

// A tiny PNG, the prepared cover's picture.
const PNG = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==';
const PREPARED = { path: '/tmp/kalvestra-cover-1.png', src: PNG, mime_type: 'image/png', bytes: 70, original_bytes: 70, recompressed: false, width: 600, height: 600 };

const hit = (id, title, track_count, detail = null) => ({ id, title, artist: 'Band', detail, cover: null, track_count });

const TARGETS = [
	{ path: '/m/01.flac', values: { title: 'One', artist: 'Band', album: 'Album', track_number: '1', year: '' }, cover: null },
	{ path: '/m/02.mp3', values: { title: 'Second', artist: 'Band', album: 'Album', track_number: '2', year: '' }, cover: null }
];

const track = (key, position, title) => ({ key, title, artist: 'Band', position, disc: 1, duration: 185, composer: 'Writer' });

function proposal(matches) {
	return {
		album: { id: 'e2', title: 'Album', artist: 'Band', year: 1999, genre: 'Rock', cover: 'https://e-cdns-images.dzcdn.net/c.jpg', tracks: [track('r1', 1, 'One'), track('r2', 2, 'Two')] },
		matches
	};
}
const BOTH = [
	{ local_index: 0, remote_key: 'r1', score: 0.9, confidence: 'sure' },
	{ local_index: 1, remote_key: 'r2', score: 0.7, confidence: 'doubtful' }
];

/** A started page in French with extra fixtures. */
async function page(fixtures = {}, storage = {}) {
	const opened = await harness.open({ storage, fixtures: firstStartFixtures({ get_all_settings: { value: { language: 'fr' } }, ...fixtures }) });
	await opened.page.goto(harness.url + '/');
	await waitInPage(opened.page, () => document.getElementById('demarrage') === null && !!window.__kvAutomation);
	return opened;
}

/** Opens the album dialog over TARGETS and a workshop kept in the page (window.__kvWorkshop). */
async function openAlbum(p, targets = TARGETS) {
	await p.evaluate((targets) => {
		const files = Object.fromEntries(targets.map((t) => [t.path, { edits: {}, cover: null }]));
		const history = [];
		let depth = 0;
		const snapshot = () => JSON.stringify(files);
		const ws = (window.__kvWorkshop = {
			files,
			applied: null,
			group(fn) {
				const before = snapshot();
				depth++;
				try {
					fn();
				} finally {
					depth--;
				}
				if (depth === 0 && snapshot() !== before) history.push(before);
			},
			set(path, field, value) {
				if (depth === 0) history.push(snapshot());
				files[path].edits[field] = value;
			},
			setCoverOn(paths, cover) {
				if (depth === 0) history.push(snapshot());
				for (const path of paths) files[path].cover = cover;
			},
			undo() {
				const last = history.pop();
				if (last) for (const [k, v] of Object.entries(JSON.parse(last))) files[k] = v;
			},
			steps: () => history.length
		});
		window.__kvAutomation.tags.openAlbumCompletion(targets, ws, (values, count) => (ws.applied = { values, files: count }));
	}, targets);
	await waitInPage(p, () => !!document.querySelector('[data-album-match]'));
}

const calls = async (opened, name) => (await opened.callLog()).filter((e) => e.name === name);
const texts = (p, sel) => p.$$eval(sel, (els) => els.map((e) => e.textContent.replace(/\s+/g, ' ').trim()));

async function toFields(opened, fixtures) {
	const { page: p } = opened;
	await waitInPage(p, () => !!document.querySelector('[data-album-hit="e2"]'));
	await p.click('[data-match-continue]');
	await waitInPage(p, () => document.querySelector('[data-album-match]')?.dataset.step === '2');
	return fixtures;
}

describe('album dialog, step 1', () => {
	it('shows only the answer of the newest search', async () => {
		const opened = await page({
			metadata_search_albums: { by: 'query', answers: { 'Band Album': { value: [hit('old', 'Old answer', 2)], held: true }, Other: { value: [hit('new', 'New answer', 2)] } } }
		});
		const { page: p } = opened;
		await openAlbum(p);
		assert.equal(await p.inputValue('[data-album-query]'), 'Band Album');
		await p.fill('[data-album-query]', 'Other');
		await p.press('[data-album-query]', 'Enter');
		await waitInPage(p, () => !!document.querySelector('[data-album-hit="new"]'));
		assert.equal(await p.evaluate(() => window.__kvFake.release('metadata_search_albums')), 1);
		await waitInPage(p, () => window.__kvFake.log.filter((e) => e.name === 'metadata_search_albums').every((e) => e.outcome !== 'pending'));
		assert.deepEqual(await texts(p, '[data-hit-title]'), ['New answer']);
		assert.deepEqual((await calls(opened, 'metadata_search_albums')).map((e) => e.args), [
			{ source: 'deezer', query: 'Band Album', limit: 12 },
			{ source: 'deezer', query: 'Other', limit: 12 }
		]);
	});

	it('marks the first fitting edition best, words the pills, and a double-click continues', async () => {
		const opened = await page({
			metadata_search_albums: { value: [hit('e1', 'Deluxe', 3, 'Deluxe 2CD'), hit('e2', 'Album', 2), hit('e3', 'Album (remaster)', 2), hit('e4', 'Single', 1)] },
			metadata_match_album: { value: proposal(BOTH) },
			prepare_image_from_url: { value: PREPARED }
		});
		const { page: p } = opened;
		await openAlbum(p);
		await waitInPage(p, () => document.querySelectorAll('[data-album-hit]').length === 4);
		assert.deepEqual(await p.$$eval('[data-album-hit]', (els) => els.map((e) => e.dataset.albumHit)), ['e2', 'e3', 'e1', 'e4']);
		assert.deepEqual(await p.$$eval('[data-best]', (els) => els.map((e) => e.closest('[data-album-hit]').dataset.albumHit)), ['e2']);
		assert.equal(await p.textContent('[data-best]'), 'MEILLEUR CHOIX');
		assert.deepEqual(await texts(p, '[data-pill]'), ['2 / 2 pistes', '2 / 2 pistes', '3 pistes · 1 en trop', '1 pistes · 1 manquante']);
		assert.equal(await p.getAttribute('[data-album-hit="e2"]', 'aria-checked'), 'true');
		assert.match(await p.textContent('[data-fit-head]'), /Correspondent à vos 2 pistes · 2 éditions/);
		assert.match(await p.textContent('[data-your-files]'), /Vos fichiers · 2 pistes · artiste de l'album, année, genre, total pistes, n° de disque, compositeur vides/);

		await p.dblclick('[data-album-hit="e3"]');
		await waitInPage(p, () => document.querySelector('[data-album-match]')?.dataset.step === '2');
		assert.deepEqual((await calls(opened, 'metadata_match_album')).map((e) => e.args), [
			{
				source: 'deezer',
				albumId: 'e3',
				tracks: [
					{ index: 0, title: 'One', track_number: 1, duration: null },
					{ index: 1, title: 'Second', track_number: 2, duration: null }
				]
			}
		]);
	});

	it('searches again on the other source and stores it', async () => {
		const opened = await page({ metadata_search_albums: { value: [hit('e2', 'Album', 2)] } }, { 'tags:source': 'foo' });
		const { page: p } = opened;
		await openAlbum(p);
		await waitInPage(p, () => !!document.querySelector('[data-album-hit="e2"]'));
		assert.match(await p.textContent('[data-match-subtitle]'), /^Deezer · 2 fichiers$/);
		await p.click('[data-source="musicbrainz"]');
		await waitInPage(p, () => window.__kvFake.log.filter((e) => e.name === 'metadata_search_albums').length === 2);
		assert.equal((await calls(opened, 'metadata_search_albums'))[1].args.source, 'musicbrainz');
		assert.equal(await p.evaluate(() => localStorage.getItem('tags:source')), 'musicbrainz');
	});
});

describe('album dialog, step 2', () => {
	const SEARCH = { metadata_search_albums: { value: [hit('e2', 'Album', 2)] } };

	it('hides the per-track button with a single pair', async () => {
		const opened = await page({
			...SEARCH,
			metadata_match_album: { value: proposal([BOTH[0], { local_index: 1, remote_key: null, score: 0, confidence: 'rejected' }]) },
			prepare_image_from_url: { value: PREPARED }
		});
		await openAlbum(opened.page);
		await toFields(opened);
		const p = opened.page;
		await waitInPage(p, () => !!document.querySelector('[data-cover-row]'));
		assert.equal(await p.$('[data-per-track]'), null);
		assert.match(await p.textContent('[data-matching-pill]'), /1 \/ 2/);
	});

	it('leaves no cover row and no cover chosen when the cover fails to prepare', async () => {
		const opened = await page({ ...SEARCH, metadata_match_album: { value: proposal(BOTH) }, prepare_image_from_url: { error: 'Téléchargement de l\'image : 404' } });
		await openAlbum(opened.page);
		await toFields(opened);
		const p = opened.page;
		await waitInPage(p, () => !!document.querySelector('[data-cover-error]'));
		assert.equal(await p.textContent('[data-cover-error]'), "Téléchargement de l'image : 404");
		assert.equal(await p.$('[data-cover-row]'), null);
		// year, genre, album artist, total tracks and composer on both files, the second title is kept
		assert.match(await p.textContent('[data-fields-footer]'), /^10 valeurs sur 2 fichiers/);
		assert.ok(await p.$('[data-per-track]'));
		assert.deepEqual((await calls(opened, 'prepare_image_from_url')).map((e) => e.args), [{ url: 'https://e-cdns-images.dzcdn.net/c.jpg' }]);
	});

	it('switches to custom on a hand click; applies in one group that one undo takes back', async () => {
		const opened = await page({ ...SEARCH, metadata_match_album: { value: proposal(BOTH) }, prepare_image_from_url: { value: PREPARED } });
		const p = opened.page;
		await openAlbum(p);
		await toFields(opened);
		await waitInPage(p, () => document.querySelector('[data-cover-row]')?.dataset.mark === 'on');
		assert.match(await p.textContent('[data-fields-footer]'), /^12 valeurs sur 2 fichiers/);
		await p.click('[data-mode="all"]');
		await waitInPage(p, () => document.querySelector('[data-field-row="title"]')?.dataset.mark === 'on');
		assert.match(await p.textContent('[data-fields-footer]'), /^13 valeurs/);
		await p.click('[data-field-row="title"] [data-row-switch]');
		await waitInPage(p, () => document.querySelector('[data-mode="custom"]')?.getAttribute('aria-pressed') === 'true');
		assert.equal(await p.getAttribute('[data-field-row="title"]', 'data-mark'), 'off');

		// leaving out the first file hides its choices, bringing it back restores them
		await p.click('[data-matching-toggle]');
		await p.click('[data-match-line="0"]');
		await waitInPage(p, () => /^6 valeurs sur 1 fichier/.test(document.querySelector('[data-fields-footer]').textContent.trim()));
		await p.click('[data-match-line="0"]');
		await waitInPage(p, () => /^12 valeurs sur 2 fichiers/.test(document.querySelector('[data-fields-footer]').textContent.trim()));

		await p.click('[data-match-apply]');
		await waitInPage(p, () => !document.querySelector('[data-album-match]'));
		const ws = await p.evaluate(() => ({ files: window.__kvWorkshop.files, applied: window.__kvWorkshop.applied, steps: window.__kvWorkshop.steps() }));
		assert.deepEqual(ws.applied, { values: 12, files: 2 });
		assert.equal(ws.steps, 1);
		assert.deepEqual(ws.files['/m/01.flac'].edits, { album_artist: 'Band', year: '1999', genre: 'Rock', total_tracks: '2', composer: 'Writer' });
		assert.deepEqual(ws.files['/m/02.mp3'].cover, { path: PREPARED.path, src: PNG });
		await p.evaluate(() => window.__kvWorkshop.undo());
		assert.deepEqual(await p.evaluate(() => window.__kvWorkshop.files), {
			'/m/01.flac': { edits: {}, cover: null },
			'/m/02.mp3': { edits: {}, cover: null }
		});
	});
});

describe('track lookup', () => {
	it('searches from the file name, ticks the differing rows, waits for the cover, and takes the chosen values', async () => {
		const opened = await page({
			metadata_search_tracks: { value: [{ id: 't9', title: 'Some Song', artist: 'Band', album: 'Album', duration: 185, cover: null }] },
			metadata_track_values: {
				value: { title: 'Some Song', artist: 'Band', album: 'Album', album_artist: 'Band', year: 2003, genre: null, track_number: 3, total_tracks: 10, disc_number: null, composer: null, cover: 'https://e-cdns-images.dzcdn.net/t.jpg' }
			},
			prepare_image_from_url: { value: PREPARED, held: true }
		});
		const p = opened.page;
		await p.evaluate(() => {
			window.__kvApplied = null;
			window.__kvAutomation.mount('TrackLookupTool', {
				form: { title: '', artist: '', album: 'Album', track_number: '3' },
				path: '/m/03_Some-Song.flac',
				currentCover: null,
				onapply: (fields, cover) => (window.__kvApplied = { fields, cover }),
				oncancel: () => {}
			});
		});
		await waitInPage(p, () => !!document.querySelector('[data-track-hit="t9"]'));
		assert.deepEqual((await calls(opened, 'metadata_search_tracks')).map((e) => e.args), [{ source: 'deezer', query: '03 Some Song', limit: 12 }]);
		assert.equal(await p.evaluate(() => document.activeElement?.hasAttribute('data-track-query')), true);
		assert.match(await p.textContent('[data-track-hit="t9"]'), /Band · Album · 3:05/);
		await p.click('[data-track-hit="t9"]');
		await waitInPage(p, () => !!document.querySelector('[data-track-compare]'));
		assert.deepEqual((await calls(opened, 'metadata_track_values')).map((e) => e.args), [{ source: 'deezer', trackId: 't9' }]);
		assert.deepEqual(await p.$$eval('[data-compare-row][data-ticked="true"]', (els) => els.map((e) => e.dataset.compareRow)), ['title', 'artist', 'album_artist', 'year', 'total_tracks']);
		assert.deepEqual(await p.$$eval('[data-compare-row]:not([data-state="differs"])', (els) => els.map((e) => [e.dataset.compareRow, e.dataset.state])), [
			['album', 'same'],
			['genre', 'absent'],
			['track_number', 'same'],
			['disc_number', 'absent'],
			['composer', 'absent']
		]);
		assert.equal(await p.isDisabled('[data-compare-cover]'), true);
		assert.equal(await p.textContent('[data-compare-count]'), '5 modifications retenues');
		await p.evaluate(() => window.__kvFake.release('prepare_image_from_url'));
		await waitInPage(p, () => document.querySelector('[data-compare-cover]')?.dataset.ticked === 'true');
		assert.equal(await p.isDisabled('[data-compare-cover]'), false);
		assert.equal(await p.textContent('[data-compare-count]'), '6 modifications retenues');

		await p.click('[data-select-none]');
		assert.equal(await p.textContent('[data-compare-count]'), 'Rien de sélectionné.');
		assert.equal(await p.isDisabled('[data-compare-apply]'), true);
		await p.click('[data-select-all]');
		assert.equal(await p.textContent('[data-compare-count]'), '6 modifications retenues');
		await p.click('[data-compare-row="year"]');
		await p.click('[data-compare-apply]');
		assert.deepEqual(await p.evaluate(() => window.__kvApplied), {
			fields: { title: 'Some Song', artist: 'Band', album_artist: 'Band', total_tracks: '10' },
			cover: PREPARED
		});
	});
});
