// The lyrics panel and the mini player's lyrics tab in Debian's chromium with a fake shell:
// each state of the panel, answers for an older track dropped, the line following the position,
// a click seeking, and the panel's open state kept across starts.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { firstStartFixtures, useHarness, waitInPage } from './harness.mjs';

const harness = useHarness();

const SYNCED = { track_id: 'a', source: 'sidecar', plain: null, synced: '[00:01.00]Un\n[00:03.00]Deux\n[00:05.00]\n[00:07.00]Quatre', fetched_at: 1, lrclib_id: null };
const PLAIN = { track_id: 'b', source: 'lrclib', plain: 'Ligne une\nLigne deux', synced: null, fetched_at: 1, lrclib_id: 7 };

async function started(fixtures = {}, storage) {
	const opened = await harness.open({
		storage,
		fixtures: firstStartFixtures({ get_all_settings: { value: { language: 'fr' } }, seek_to: { value: null }, ...fixtures })
	});
	await opened.page.goto(harness.url + '/');
	await waitInPage(opened.page, () => !!window.__kvAutomation && document.getElementById('demarrage') === null && !!document.querySelector('[data-lyrics-toggle]'));
	return opened;
}

const load = (page, path, position = 0) =>
	page.evaluate(([p, s]) => window.__kvAutomation.player.player.update({ pathFile: p, shownPosition: s }), [path, position]);
const stateIs = (page, state) => waitInPage(page, (s) => document.querySelector('[data-lyrics-panel]')?.dataset.lyricsState === s, state);
const calls = (page, name) => page.evaluate((n) => window.__kvFake.log.filter((e) => e.name === n).map((e) => e.args.path), name);

describe('lyrics panel', () => {
	it('goes from idle to synced lines that follow the position, and a click on a line seeks there', async () => {
		const { page } = await started({ get_lyrics: { by: 'path', answers: { '/m/a.flac': { value: SYNCED } } } });
		await page.click('[data-lyrics-toggle]');
		await stateIs(page, 'idle');
		assert.equal(await page.textContent('[data-lyrics-idle]'), 'Aucun morceau en lecture');
		await load(page, '/m/a.flac', 3.5);
		await stateIs(page, 'ready');
		assert.deepEqual(await page.$$eval('[data-lyric-line]', (els) => els.map((e) => [e.textContent.trim(), e.dataset.lyricState])), [
			['Un', 'past'],
			['Deux', 'active'],
			['♪', 'future'],
			['Quatre', 'future']
		]);
		assert.equal(await page.textContent('[data-lyrics-source]'), 'fichier .lrc');
		assert.ok(await page.$('[data-lyrics-synced]'));
		await load(page, '/m/a.flac', 7.2);
		await waitInPage(page, () => document.querySelector('[data-lyric-line="3"]')?.dataset.lyricState === 'active');
		await page.click('[data-lyric-line="0"]');
		await waitInPage(page, () => window.__kvFake.log.some((e) => e.name === 'seek_to'));
		assert.deepEqual(await page.evaluate(() => window.__kvFake.log.filter((e) => e.name === 'seek_to').map((e) => e.args)), [{ position: 1 }]);
		// One request for the background fetch and the panel's own load of the same path.
		assert.deepEqual(await calls(page, 'get_lyrics'), ['/m/a.flac']);
	});

	it('shows plain text with its line breaks, the empty state with a search again, and the error with a retry', async () => {
		const { page } = await started({
			get_lyrics: {
				by: 'path',
				answers: {
					'/m/b.flac': { value: PLAIN },
					'/m/none.flac': { value: null },
					// Down for the first request, up for the retry.
					'/m/down.flac': { compute: `window.__down = (window.__down || 0) + 1; if (window.__down === 1) throw 'LRCLIB /get failed: Could not connect'; return ${JSON.stringify(PLAIN)};` }
				}
			},
			refresh_lyrics: { value: { ...PLAIN, source: 'server' } }
		});
		await page.click('[data-lyrics-toggle]');
		await load(page, '/m/b.flac');
		await stateIs(page, 'ready');
		assert.equal(await page.$eval('[data-lyrics-plain]', (e) => e.innerText), 'Ligne une\nLigne deux');
		assert.equal(await page.textContent('[data-lyrics-source]'), 'LRCLIB');

		await load(page, '/m/none.flac');
		await stateIs(page, 'empty');
		await page.click('[data-lyrics-search-again]');
		await stateIs(page, 'ready');
		assert.equal(await page.textContent('[data-lyrics-source]'), 'serveur');
		assert.deepEqual(await calls(page, 'refresh_lyrics'), ['/m/none.flac']);

		await load(page, '/m/down.flac');
		await stateIs(page, 'error');
		assert.equal(await page.textContent('[data-lyrics-error-text]'), 'LRCLIB /get failed: Could not connect');
		await page.click('[data-lyrics-retry]');
		await stateIs(page, 'ready');
	});

	it('the mini player\'s tab shows the synced lines with their source, and the empty text otherwise', async () => {
		const windowCalls = ['set_always_on_top', 'set_resizable', 'set_position', 'unmaximize', 'maximize', 'set_fullscreen'];
		const fixtures = { set_compact_mode: { value: null }, set_compact_window_size: { value: null } };
		for (const name of windowCalls) fixtures[`plugin:window|${name}`] = { value: null };
		const { page } = await started({
			...fixtures,
			'plugin:window|outer_position': { value: { x: 40, y: 30 } },
			'plugin:window|current_monitor': {
				value: { name: 'A', size: { width: 1920, height: 1080 }, position: { x: 0, y: 0 }, scaleFactor: 1, workArea: { position: { x: 0, y: 0 }, size: { width: 1920, height: 1080 } } }
			},
			get_lyrics: { by: 'path', answers: { '/m/a.flac': { value: SYNCED }, '/m/none.flac': { value: null } } }
		});
		await load(page, '/m/a.flac', 1.2);
		await page.evaluate(() => window.__kvAutomation.compact.enterMini());
		await waitInPage(page, () => !!document.querySelector('[data-mini-player]'));
		await page.click('[data-mini-tab="lyrics"]');
		await waitInPage(page, () => document.querySelectorAll('[data-mini-lyric]').length === 4);
		assert.equal(await page.textContent('[data-mini-lyrics-source]'), 'Synchronisées · fichier .lrc');
		await load(page, '/m/none.flac');
		await waitInPage(page, () => !!document.querySelector('[data-mini-lyrics-empty]'));
		assert.equal(await page.textContent('[data-mini-lyrics-empty]'), 'Pas de paroles pour ce morceau');
	});

	it('drops the answer for a track no longer loaded, and stays open across starts', async () => {
		const { page } = await started({
			get_lyrics: { by: 'path', answers: { '/m/slow.flac': { value: PLAIN, held: true }, '/m/a.flac': { value: SYNCED } } }
		});
		await page.click('[data-lyrics-toggle]');
		await load(page, '/m/slow.flac');
		await stateIs(page, 'loading');
		assert.equal(await page.textContent('[data-lyrics-loading] p'), 'Recherche des paroles');
		await load(page, '/m/a.flac');
		await stateIs(page, 'ready');
		await page.evaluate(() => window.__kvFake.release('get_lyrics'));
		await page.evaluate(() => new Promise((r) => setTimeout(r, 150)));
		assert.equal(await page.$('[data-lyrics-plain]'), null);
		assert.equal(await page.$$eval('[data-lyric-line]', (els) => els.length), 4);
		assert.equal(await page.evaluate(() => localStorage.getItem('lyrics-panel-open')), 'true');

		const again = await started({}, { 'lyrics-panel-open': 'true' });
		await waitInPage(again.page, () => document.querySelector('[data-lyrics-panel]')?.dataset.lyricsPanel === 'open');
		await again.page.click('[data-lyrics-close]');
		await waitInPage(again.page, () => localStorage.getItem('lyrics-panel-open') === 'false');
	});
});
