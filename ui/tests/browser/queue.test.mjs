// The queue panel and the sleep-timer popover in Debian's chromium with a fake shell: the
// upcoming rows shown by pages, the status pill, starting a row by a double click or Enter,
// reordering by dragging a grip, removing, the episode section, the empty states, and the
// timer's choices.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { firstStartFixtures, pauseClock, useHarness, waitInPage } from './harness.mjs';

const harness = useHarness();

const entries = (n, prefix = 'e') =>
	Array.from({ length: n }, (_, i) => ({
		queueId: `${prefix}${i}`,
		profilId: 1,
		position: i,
		path: `/musique/${prefix}${i}.flac`,
		title: `Titre ${i}`,
		artist: i % 2 ? `Artiste ${i}` : null,
		duration: 61 + i,
		cover: null
	}));

/** A started page in French whose saved queue is `tracks` with `currentIndex`. */
async function queuePage(tracks, currentIndex, fixtures = {}) {
	const opened = await harness.open({
		fixtures: firstStartFixtures({
			get_all_settings: { value: { language: 'fr' } },
			get_queue: { value: { profilId: 1, currentIndex, isShuffled: false, repeatMode: 'off', tracks } },
			open_file: { compute: 'return { path: args.path, duration: 180, tags: {} }' },
			play_file: { value: null },
			pause_play: { value: null },
			playback_speed: { value: 1 },
			// First the start-up's question, answered before anything played.
			get_progress: { sequence: [{ value: [0, 0] }, { value: [0, 180] }] },
			set_next_track: { value: null },
			get_track_locations: { value: [] },
			get_recent_files: { value: [] },
			insert_recent_file: { value: null },
			replace_queue_tracks: { value: null },
			update_queue_state_index: { value: null },
			remove_queue_track: { value: null },
			clear_queue: { value: null },
			update_queue_state_shuffled: { value: null },
			update_queue_state_repeat_mode: { value: null },
			...fixtures
		})
	});
	const { page } = opened;
	await page.goto(harness.url + '/');
	await waitInPage(page, (n) => !!document.querySelector('[data-queue-toggle]') && window.__kvAutomation?.player.queueState.get().tracks.length === n, tracks.length);
	return opened;
}

async function openPanel(page) {
	await page.click('[data-queue-toggle]');
	await waitInPage(page, () => document.querySelector('[data-queue-panel]')?.dataset.queuePanel === 'open' && !!document.querySelector('[data-queue-body]'));
	// Slid in, rows faded in: places are stable from here.
	await waitInPage(page, () => document.querySelector('[data-queue-panel]').getAnimations({ subtree: true }).every((a) => a.playState === 'finished'));
}

const ids = (page) => page.evaluate(() => window.__kvAutomation.player.queueState.get().tracks.map((t) => t.queueId));
const calls = async (opened, name) => (await opened.callLog()).filter((e) => e.name === name);
const rowCount = (page) => page.$$eval('[data-queue-row]', (rows) => rows.length);

/** Presses the grip of upcoming row `from` (0-based) and releases over row `to`. */
async function drag(page, from, to) {
	const grip = await page.$(`[data-queue-row][data-row="${from}"] [data-queue-grip]`);
	const target = await page.$(`[data-queue-row][data-row="${to}"]`);
	const a = await grip.boundingBox();
	const b = await target.boundingBox();
	await page.mouse.move(a.x + a.width / 2, a.y + a.height / 2);
	await page.mouse.down();
	await page.mouse.move(b.x + 40, b.y + b.height / 2, { steps: 6 });
	await page.mouse.up();
}

describe('queue panel', () => {
	it('shows 150 of 400 upcoming entries, then 150 more, then the last 100', async () => {
		const { page } = await queuePage(entries(401), 0);
		await openPanel(page);
		assert.equal(await rowCount(page), 150);
		assert.equal(await page.textContent('[data-queue-count]'), '401 morceaux');
		assert.equal(await page.textContent('[data-queue-upcoming-count]'), '400 pistes');
		assert.equal((await page.textContent('[data-queue-more]')).trim(), 'Afficher 150 de plus');
		await page.click('[data-queue-more]');
		await waitInPage(page, () => document.querySelectorAll('[data-queue-row]').length === 300);
		assert.equal((await page.textContent('[data-queue-more]')).trim(), 'Afficher 100 de plus');
		await page.click('[data-queue-more]');
		await waitInPage(page, () => document.querySelectorAll('[data-queue-row]').length === 400);
		assert.equal(await page.$('[data-queue-more]'), null);
		// Numbers count the upcoming list from 1; durations are mm:ss.
		assert.equal(await page.textContent('[data-queue-row][data-row="399"] [data-queue-number]'), '400');
		assert.equal(await page.textContent('[data-queue-row][data-row="0"] [data-queue-duration]'), '1:02');
		assert.equal(await page.textContent('[data-queue-current-title]'), 'Titre 0');
		// Closed, it stays mounted for the slide-out, then shows 150 again when reopened.
		await page.keyboard.press('Escape');
		await waitInPage(page, () => document.querySelector('[data-queue-panel]').dataset.queuePanel === 'closed');
		assert.equal(await page.$eval('[data-queue-panel]', (el) => el.inert), true);
		await waitInPage(page, () => !document.querySelector('[data-queue-body]'));
		await openPanel(page);
		assert.equal(await rowCount(page), 150);
	});

	it('shows the status of the player in its pill', async () => {
		const { page } = await queuePage(entries(2), 0);
		await openPanel(page);
		const cases = [
			['playing', 'En lecture'],
			['paused', 'En pause'],
			['ended', 'Terminé'],
			['idle', 'Inactif'],
			['ready', 'Prêt']
		];
		for (const [status, text] of cases) {
			await page.evaluate((s) => window.__kvAutomation.player.player.update({ status: s }), status);
			await waitInPage(page, (s) => document.querySelector('[data-queue-status]')?.dataset.queueStatus === s, status);
			assert.equal((await page.textContent('[data-queue-status]')).trim(), text, status);
			assert.equal(!!(await page.$('[data-queue-eq]')), status === 'playing', status);
		}
	});

	for (const c of [
		{ name: 'after the current entry', current: 1, from: 3, to: 0, want: ['e0', 'e1', 'e5', 'e2', 'e3', 'e4'] },
		{ name: 'without a current entry', current: -1, from: 0, to: 2, want: ['e1', 'e2', 'e0', 'e3', 'e4', 'e5'] }
	]) {
		it(`a drag ${c.name} reorders by absolute indexes; a drop on itself sends nothing`, async () => {
			const opened = await queuePage(entries(6), c.current);
			const { page } = opened;
			await openPanel(page);
			await drag(page, 1, 1);
			await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => r())));
			assert.deepEqual(await calls(opened, 'replace_queue_tracks'), []);
			await drag(page, c.from, c.to);
			await waitInPage(page, () => window.__kvFake.log.some((e) => e.name === 'replace_queue_tracks'));
			assert.deepEqual(await ids(page), c.want);
			const sent = (await calls(opened, 'replace_queue_tracks')).map((e) => e.args.payload.map((t) => t.queueId));
			assert.deepEqual(sent, [c.want]);
			assert.equal(await page.evaluate(() => window.__kvAutomation.player.queueState.get().currentIndex), c.current);
		});
	}

	for (const c of [
		{ how: 'a double click', current: 0, row: 2, want: 3 },
		{ how: 'Enter', current: 0, row: 1, want: 2 },
		{ how: 'a double click without a current entry', current: -1, row: 1, want: 1 }
	]) {
		it(`${c.how} on an upcoming row makes it current and plays it`, async () => {
			const opened = await queuePage(entries(5), c.current);
			const { page } = opened;
			await openPanel(page);
			const row = `[data-queue-row][data-row="${c.row}"]`;
			if (c.how === 'Enter') {
				await page.focus(row);
				await page.keyboard.press('Enter');
			} else {
				// The first click alone starts nothing.
				await page.click(`${row} [data-queue-title]`);
				await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
				assert.deepEqual(await calls(opened, 'play_file'), []);
				await page.dblclick(`${row} [data-queue-title]`);
			}
			await waitInPage(page, () => window.__kvFake.log.some((e) => e.name === 'play_file'));
			await waitInPage(page, (id) => window.__kvAutomation.player.player.get().trackId === id, `e${c.want}`);
			assert.deepEqual((await calls(opened, 'play_file')).map((e) => e.args.path), [`/musique/e${c.want}.flac`]);
			assert.equal(await page.evaluate(() => window.__kvAutomation.player.queueState.get().currentIndex), c.want);
			assert.deepEqual((await calls(opened, 'update_queue_state_index')).map((e) => e.args.currentIndex).slice(-1), [c.want]);
			await waitInPage(page, (title) => document.querySelector('[data-queue-current-title]')?.textContent === title, `Titre ${c.want}`);
			assert.equal(await page.textContent('[data-queue-row][data-row="0"] [data-queue-title]'), `Titre ${c.want + 1}`);
		});
	}

	it('Enter on the remove button of a row removes it and plays nothing', async () => {
		const opened = await queuePage(entries(4), 0);
		const { page } = opened;
		await openPanel(page);
		await page.hover('[data-queue-row="e2"]');
		await page.focus('[data-queue-row="e2"] [data-queue-remove]');
		await page.keyboard.press('Enter');
		await waitInPage(page, () => !document.querySelector('[data-queue-row="e2"]'));
		assert.deepEqual(await calls(opened, 'play_file'), []);
	});

	it('removes a row from its hover button', async () => {
		const opened = await queuePage(entries(4), 0);
		const { page } = opened;
		await openPanel(page);
		await page.hover('[data-queue-row="e2"]');
		await page.click('[data-queue-row="e2"] [data-queue-remove]');
		await waitInPage(page, () => !document.querySelector('[data-queue-row="e2"]'));
		assert.deepEqual((await calls(opened, 'remove_queue_track')).map((e) => e.args), [{ profilId: 1, queueId: 'e2' }]);
		assert.deepEqual(await ids(page), ['e0', 'e1', 'e3']);
	});

	it('lists the next episodes, and a click jumps to one and plays it from the episode queue', async () => {
		const opened = await queuePage(entries(3), 0);
		const { page } = opened;
		await page.evaluate((eps) => window.__kvAutomation.player.podcastQueue.start(eps), entries(3, 'p'));
		await openPanel(page);
		assert.equal(await page.textContent('[data-queue-episodes-count]'), '2');
		assert.equal(await page.$$eval('[data-queue-episode]', (els) => els.map((e) => e.dataset.queueEpisode)).then((v) => v.join()), 'p1,p2');
		assert.ok((await page.textContent('[data-queue-upcoming]')).includes('Musique en attente'));
		await page.click('[data-queue-episode="p2"]');
		await waitInPage(page, () => window.__kvFake.log.some((e) => e.name === 'play_file'));
		assert.deepEqual((await calls(opened, 'play_file')).map((e) => e.args.path), ['/musique/p2.flac']);
		const state = await page.evaluate(() => {
			const p = window.__kvAutomation.player.podcastQueue.get();
			return { index: p.index, active: p.active };
		});
		assert.deepEqual(state, { index: 2, active: true });
		await waitInPage(page, () => !!document.querySelector('[data-queue-episodes-none]'));
	});

	for (const c of [
		{ name: 'nothing at all', tracks: 0, current: -1, empty: 'all', text: 'Rien à écouter' },
		{ name: 'nothing after the current entry', tracks: 1, current: 0, empty: 'next', text: "File d'attente vide" }
	]) {
		it(`says so with ${c.name}`, async () => {
			const { page } = await queuePage(entries(c.tracks), c.current);
			await openPanel(page);
			assert.ok((await page.textContent(`[data-queue-empty="${c.empty}"]`)).includes(c.text));
			assert.equal(!!(await page.$('[data-queue-clear]')), c.tracks > 0);
			assert.equal(!!(await page.$('[data-queue-play]')), c.current >= 0);
		});
	}

	it('closes from the backdrop and from its close button', async () => {
		const { page } = await queuePage(entries(2), 0);
		for (const how of ['[data-queue-backdrop]', '[data-queue-close]']) {
			await openPanel(page);
			assert.equal(await page.getAttribute('[data-queue-backdrop]', 'aria-label'), 'Fermer la file de lecture');
			await page.click(how, { position: { x: 10, y: 10 } });
			await waitInPage(page, () => document.querySelector('[data-queue-panel]').dataset.queuePanel === 'closed');
		}
	});
});

describe('sleep timer', () => {
	const timer = (page) => page.evaluate(() => window.__kvAutomation.player.sleepTimer.get());
	const open = async (page) => {
		await page.click('[data-sleep-button]');
		await waitInPage(page, () => !!document.querySelector('[data-sleep-popover]'));
	};
	const closed = (page) => waitInPage(page, () => !document.querySelector('[data-sleep-popover]'));

	it('starts 15, 30, 45 and 60 minutes, and keeps 30 marked after 10 s', async () => {
		const { page } = await queuePage(entries(1), 0);
		await pauseClock(page);
		for (const minutes of [15, 30, 45, 60]) {
			await open(page);
			await page.click(`[data-sleep-preset="${minutes}"]`);
			await closed(page);
			const t = await timer(page);
			assert.deepEqual([t.mode, t.remaining], ['duration', minutes * 60]);
		}
		await open(page);
		await page.click('[data-sleep-preset="30"]');
		await closed(page);
		await page.clock.runFor(10_000);
		await waitInPage(page, () => document.querySelector('[data-sleep-remaining]')?.textContent === '29:50');
		assert.equal(await page.getAttribute('[data-sleep-button]', 'title'), 'Veille dans 29:50');
		await open(page);
		assert.equal(await page.getAttribute('[data-sleep-preset="30"]', 'aria-pressed'), 'true');
		assert.equal(await page.getAttribute('[data-sleep-preset="15"]', 'aria-pressed'), 'false');
		assert.equal(await page.textContent('[data-sleep-subtitle]'), 'Veille dans 29:50');
		await page.click('[data-sleep-cancel]');
		await closed(page);
		assert.equal((await timer(page)).mode, 'off');
		assert.equal(await page.$('[data-sleep-remaining]'), null);
	});

	for (const [value, minutes] of [
		['0', 1],
		['1000', 600],
		['12.6', 13]
	]) {
		it(`a custom value of ${value} starts ${minutes} minutes`, async () => {
			const { page } = await queuePage(entries(1), 0);
			await pauseClock(page);
			await open(page);
			assert.equal(await page.inputValue('[data-sleep-custom]'), '20');
			await page.fill('[data-sleep-custom]', value);
			await page.click('[data-sleep-set]');
			await closed(page);
			assert.equal((await timer(page)).remaining, minutes * 60);
		});
	}

	it('stops at the end of the track with its check mark, and cancels', async () => {
		const { page } = await queuePage(entries(1), 0);
		await open(page);
		assert.equal(await page.$('[data-sleep-cancel]'), null);
		await page.click('[data-sleep-end]');
		await closed(page);
		assert.equal((await timer(page)).mode, 'end-of-track');
		assert.equal(await page.getAttribute('[data-sleep-button]', 'title'), 'Arrêt en fin de morceau');
		await open(page);
		assert.ok(await page.$('[data-sleep-end-check]'));
		await page.click('[data-sleep-cancel]');
		await closed(page);
		assert.equal((await timer(page)).mode, 'off');
		assert.equal(await page.getAttribute('[data-sleep-button]', 'title'), 'Minuteur de veille');
	});

	it('closes on an outside click once 50 ms have passed', async () => {
		const { page } = await queuePage(entries(1), 0);
		await pauseClock(page);
		await open(page);
		await page.clock.runFor(40);
		await page.click('[data-player-bar] [data-title]');
		assert.ok(await page.$('[data-sleep-popover]'), 'still open before 50 ms');
		await page.clock.runFor(20);
		await page.click('[data-player-bar] [data-title]');
		await closed(page);
		assert.equal((await timer(page)).mode, 'off');
	});
});
