// The windowed track table in Debian's chromium with a fake shell: 10,000 rows, of which only the
// rows in view and a screen either side are mounted while the page area scrolls; Shift ranges and
// the move keys reach the rows that are not mounted.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { firstStartFixtures, useHarness, waitInPage } from './harness.mjs';

const harness = useHarness();
const COUNT = 10_000;

async function readyPage() {
	const opened = await harness.open({ fixtures: firstStartFixtures({ get_all_settings: { value: { language: 'fr' } } }) });
	await opened.page.goto(harness.url + '/');
	await waitInPage(opened.page, () => document.getElementById('demarrage') === null && !!window.__kvAutomation);
	// The table is mounted into the page area on its own: the home page's content is set aside.
	await opened.page.evaluate(() => document.querySelector('[data-home]')?.setAttribute('hidden', ''));
	await opened.page.evaluate(() => {
		const still = (value) => ({ subscribe: (fn) => (fn(value), () => {}) });
		const done = () => Promise.resolve();
		window.__kvAutomation.library.setPlaybackPort({
			playFromList: done,
			selectFromList: done,
			playEntries: done,
			playNext: done,
			enqueue: done,
			dropPaths: done,
			lecture: still({ path: null, status: 'ready' }),
			playStats: still(null)
		});
	});
	// At the end of the page area, under the home page.
	await opened.page.evaluate((count) => {
		const rows = Array.from({ length: count }, (_, i) => ({
			id: String(i + 1),
			path: `/musique/${i + 1}.flac`,
			title: `Morceau ${i + 1}`,
			artist: 'Artiste',
			album: i === count - 2 ? 'Un album au titre bien plus long que tous les autres, vraiment' : 'Album',
			duration: 60,
			audio_format: 'FLAC',
			bits_per_sample: 16,
			sample_rate: 44100,
			rating: null
		}));
		const columns = ['index', 'title', 'album', 'duration'];
		window.__kvAutomation.mount('TrackTable', { libraryId: 3, rows, windowed: true, columns, widths: { album: 176 } });
	}, COUNT);
	await waitInPage(opened.page, () => !!document.querySelector('[data-track-row="1"]'));
	// The window grows once it has measured the view: wait until the mounted rows stay the same
	// for three frames (at most 600 frames).
	await opened.page.evaluate(
		() =>
			new Promise((resolve) => {
				let last = '';
				let same = 0;
				let frames = 0;
				const step = () => {
					const now = Array.from(document.querySelectorAll('[data-track-row]'), (e) => e.dataset.trackRow).join();
					same = now === last ? same + 1 : 0;
					last = now;
					if (same >= 3 || ++frames > 600) resolve();
					else requestAnimationFrame(step);
				};
				requestAnimationFrame(step);
			})
	);
	return opened;
}

// Whether the mounted rows cover the part of the view the list takes.
const covered = () => {
	const area = document.querySelector('main[data-page-area]').getBoundingClientRect();
	const list = document.querySelector('[data-window-pad="top"]').getBoundingClientRect().top;
	// The list ends where its bottom spacer ends: a view inside a spacer is not covered.
	const end = document.querySelector('[data-window-pad="bottom"]').getBoundingClientRect().bottom;
	const top = Math.max(area.top, list);
	const bottom = Math.min(area.bottom, end);
	if (bottom <= top) return true;
	const rows = document.querySelectorAll('[data-track-row]');
	return rows.length > 0 && rows[0].getBoundingClientRect().top <= top + 1 && rows[rows.length - 1].getBoundingClientRect().bottom >= bottom - 1;
};
const scrollTo = (page, fraction) =>
	page.evaluate((fraction) => {
		const area = document.querySelector('main[data-page-area]');
		area.scrollTop = fraction * (area.scrollHeight - area.clientHeight);
	}, fraction);
const mountedIds = (page) => page.$$eval('[data-track-row]', (els) => els.map((e) => Number(e.dataset.trackRow)));
const focused = (page) => page.evaluate(() => document.activeElement?.dataset?.trackRow ?? null);

describe('windowed track table', () => {
	it('mounts at most three screens of rows while scrolling to the end and back', async () => {
		const { page } = await readyPage();
		const { most, rowHeight } = await page.evaluate(() => {
			const area = document.querySelector('main[data-page-area]');
			const rowHeight = document.querySelector('[data-track-row]').getBoundingClientRect().height;
			// A row cut at either end of the three screens.
			return { most: Math.ceil((3 * area.clientHeight) / rowHeight) + 2, rowHeight };
		});
		assert.equal(rowHeight, 44);
		// The spacers stand for every row.
		assert.equal(
			await page.evaluate(() => document.querySelector('[data-track-table]').getBoundingClientRect().height - document.querySelector('[data-track-header]').offsetHeight),
			COUNT * 44
		);
		const stops = [0.1, 0.25, 0.5, 0.75, 0.9, 1, 0.6, 0.3, 0.05, 0];
		for (const fraction of stops) {
			await scrollTo(page, fraction);
			await waitInPage(page, covered);
			const ids = await mountedIds(page);
			assert.ok(ids.length <= most, `${ids.length} rows mounted at ${fraction}, at most ${most}`);
			// In order, without gaps.
			assert.equal(ids.at(-1) - ids[0] + 1, ids.length);
		}
		assert.ok((await mountedIds(page)).includes(1));
		await scrollTo(page, 1);
		await waitInPage(page, covered);
		assert.ok((await mountedIds(page)).includes(COUNT));
	});

	it('fits a column to the text of every row, mounted or not', async () => {
		const { page } = await readyPage();
		assert.equal(await page.$(`[data-track-row="${COUNT - 1}"]`), null);
		const want = await page.evaluate(() => {
			const ctx = document.createElement('canvas').getContext('2d');
			ctx.font = '12px Inter Variable, system-ui, sans-serif';
			return Math.min(600, Math.ceil(ctx.measureText('Un album au titre bien plus long que tous les autres, vraiment').width) + 28);
		});
		await page.dblclick('[data-resize="album"]');
		await waitInPage(
			page,
			(want) => window.__kvFake.log.some((e) => e.name === 'set_setting' && e.args.key === 'track_column_widths' && e.args.value === JSON.stringify({ album: want })),
			want
		);
	});

	it('selects a Shift range across rows that are not mounted', async () => {
		const { page } = await readyPage();
		await page.evaluate(() => window.__kvAutomation.tracks.selectionStore.start());
		await page.click('[data-track-row="10"] [data-row-title]');
		await page.evaluate(() => {
			const area = document.querySelector('main[data-page-area]');
			const list = area.querySelector('[data-window-pad="top"]').getBoundingClientRect().top - area.getBoundingClientRect().top + area.scrollTop;
			area.scrollTop = list + 8999 * 44 - area.clientHeight / 2;
		});
		await waitInPage(page, () => !!document.querySelector('[data-track-row="9000"]'));
		await page.click('[data-track-row="9000"] [data-row-title]', { modifiers: ['Shift'] });
		const selected = await page.evaluate(() => window.__kvAutomation.tracks.selectionStore.getSelectedTracks().map((r) => Number(r.id)));
		assert.equal(selected.length, 8991);
		assert.deepEqual([Math.min(...selected), Math.max(...selected)], [10, 9000]);
		await page.evaluate(() => window.__kvAutomation.tracks.selectionStore.stop());
	});

	it('moves the focus by index: ArrowDown past the last mounted row, End to the last row, Home back', async () => {
		const { page } = await readyPage();
		const last = (await mountedIds(page)).at(-1);
		await page.$eval(`[data-track-row="${last}"]`, (el) => el.focus({ preventScroll: true }));
		assert.equal(await page.$(`[data-track-row="${last + 1}"]`), null);
		await page.keyboard.press('ArrowDown');
		await waitInPage(page, (id) => document.activeElement?.dataset?.trackRow === id, String(last + 1));
		await waitInPage(page, covered);
		await page.keyboard.press('End');
		await waitInPage(page, (id) => document.activeElement?.dataset?.trackRow === id, String(COUNT));
		await waitInPage(page, covered);
		assert.ok((await mountedIds(page)).every((id) => id > COUNT / 2));
		await page.keyboard.press('ArrowUp');
		await waitInPage(page, (id) => document.activeElement?.dataset?.trackRow === id, String(COUNT - 1));
		await page.keyboard.press('Home');
		await waitInPage(page, () => document.activeElement?.dataset?.trackRow === '1');
		assert.equal(await focused(page), '1');
		// The focused row is in view, under the sticky header.
		const { row, header } = await page.evaluate(() => ({
			row: document.activeElement.getBoundingClientRect().top,
			header: document.querySelector('[data-track-header]').getBoundingClientRect().bottom
		}));
		assert.ok(row >= header - 1);
	});
});
