// The downloads page in Debian's chromium with a fake shell: its figures and space bar, the
// global and per-show deletions with their confirmations, a row's delete and playing a row.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { firstStartFixtures, useHarness, waitInPage } from './harness.mjs';
import { fileRecord } from './playing.mjs';

const harness = useHarness();
const MB = 1024 * 1024;

const row = (id, podcast, size, extra = {}) => ({
	id,
	podcast_id: podcast,
	podcast_title: `Émission ${podcast}`,
	cover_path: null,
	title: `Épisode ${id}`,
	published_at: '2026-12-01 08:00:00',
	duration: 1800,
	file_path: `/data/podcasts/${podcast}/${id}.mp3`,
	position: 0,
	played: false,
	size,
	...extra
});
// Show 4 first (2 MB), show 7 (6 MB over two rows), show 9 (0 bytes: a file gone by hand).
const ROWS = [row(1, 4, 2 * MB, { played: true }), row(2, 7, 4 * MB, { played: true }), row(3, 7, 2 * MB, { played: true, position: 0 }), row(4, 9, 0, { position: 600 })];

async function downloadsPage(fixtures = {}) {
	const opened = await harness.open({
		fixtures: firstStartFixtures({
			get_all_settings: { value: { language: 'fr', podcasts: 'true' } },
			get_podcasts: { value: [] },
			get_podcast_downloads: { value: ROWS },
			...fixtures
		})
	});
	await opened.page.goto(harness.url + '/podcasts/downloads');
	await opened.page.waitForSelector('[data-downloads-summary], [data-downloads-empty]');
	return opened;
}

const calls = async (opened, name) => (await opened.callLog()).filter((e) => e.name === name);
const waitCalls = (page, name, n) => waitInPage(page, ([c, k]) => window.__kvFake.log.filter((e) => e.name === c && e.outcome !== 'pending').length >= k, [name, n]);
const lastToast = (page) => waitInPage(page, () => document.querySelector('[data-toast]')).then(() => page.evaluate(() => [...document.querySelectorAll('[data-toast]')].at(-1).textContent));

describe('downloads page', () => {
	it('shows the figures, the space bar by show and the cards in order of first appearance', async () => {
		const { page } = await downloadsPage();
		const figures = await page.$$eval('[data-figure]', (els) => els.map((e) => [e.dataset.figure, e.textContent]));
		assert.deepEqual(figures, [['count', '4'], ['size', '8,0 Mo'], ['played', '3']]);
		assert.equal(await page.textContent('[data-figure-played-text]'), 'déjà écoutés · 8,0 Mo récupérables');
		const parts = await page.$$eval('[data-space-part]', (els) => els.map((e) => [e.dataset.spacePart, e.style.width, e.title, e.style.background]));
		assert.deepEqual(parts, [
			['4', '25%', 'Émission 4 · 2,0 Mo', 'rgb(217, 70, 239)'],
			['7', '75%', 'Émission 7 · 6,0 Mo', 'rgb(139, 92, 246)'],
			['9', '0%', 'Émission 9 · 0', 'rgb(99, 102, 241)']
		]);
		assert.deepEqual(await page.$$eval('[data-download-show]', (els) => els.map((e) => e.dataset.downloadShow)), ['4', '7', '9']);
		assert.equal(await page.textContent('[data-download-show="7"] [data-download-show-figures]'), '2 épisodes · 6,0 Mo');
		assert.equal(await page.getAttribute('[data-download-show="7"] [data-download-show-link]', 'href'), '/podcasts/7');
		assert.equal(await page.textContent('[data-download="4"] [data-download-size]'), '0');
		assert.ok(await page.$('[data-download="4"] [data-download-progress]'));
		assert.ok(await page.$('[data-download="1"] [data-download-played]'));
	});

	const deletions = [
		{ name: 'the played ones', open: '[data-delete-played]', label: 'Supprimer les écoutés (3)', question: 'Supprimer les épisodes téléchargés déjà écoutés\u00a0?', confirm: '[data-downloads-confirm]', args: { profilId: 1, podcastId: null, playedOnly: true } },
		{ name: 'everything', open: '[data-delete-all]', label: 'Tout supprimer', question: 'Supprimer tous les épisodes téléchargés\u00a0?', confirm: '[data-downloads-confirm]', args: { profilId: 1, podcastId: null, playedOnly: false } },
		{ name: "one show's", open: '[data-download-show="7"] [data-download-show-delete]', label: '', question: null, confirm: '[data-download-show="7"] [data-download-show-confirm]', args: { profilId: 1, podcastId: 7, playedOnly: false } }
	];
	for (const c of deletions) {
		it(`deletes ${c.name} after the inline confirmation, toasts what was freed and reads again`, async () => {
			const opened = await downloadsPage({
				podcast_delete_downloads: { value: [3, 8 * MB] },
				get_podcast_downloads: { sequence: [{ value: ROWS }, { value: [ROWS[3]] }] }
			});
			const { page } = opened;
			if (c.label) assert.equal((await page.textContent(c.open)).trim(), c.label);
			await page.click(c.open);
			if (c.question) {
				assert.equal(await page.textContent('[data-downloads-question]'), c.question);
				await page.click('[data-downloads-cancel]');
				await page.waitForSelector(c.open);
				await page.click(c.open);
			}
			await page.click(c.confirm);
			assert.match(await lastToast(page), /^3 épisode\(s\) supprimé\(s\), 8,0 Mo libérés/);
			await waitCalls(page, 'get_podcast_downloads', 2);
			await waitInPage(page, () => document.querySelectorAll('[data-download-show]').length === 1);
			assert.deepEqual((await calls(opened, 'podcast_delete_downloads')).map((e) => e.args), [c.args]);
			assert.deepEqual(await page.$$eval('[data-space-part]', (els) => els.map((e) => e.dataset.spacePart)), ['9']);
		});
	}

	it("a row's delete acts at once and the row leaves", async () => {
		const opened = await downloadsPage({ podcast_delete_download: { value: 4 * MB } });
		const { page } = opened;
		await page.click('[data-download="2"] [data-download-delete]');
		await waitInPage(page, () => !document.querySelector('[data-download="2"]'));
		assert.deepEqual((await calls(opened, 'podcast_delete_download')).map((e) => e.args), [{ episodeId: 2 }]);
		assert.equal(await page.textContent('[data-download-show="7"] [data-download-show-figures]'), '1 épisode · 2,0 Mo');
	});

	it('plays a row by its file with the rows after it in its show', async () => {
		const opened = await downloadsPage({
			open_file: { compute: 'return { ...' + JSON.stringify(fileRecord('/x.mp3')) + ', path: args.path };' },
			play_file: { value: null },
			playback_speed: { value: 1 },
			set_next_track: { value: null },
			insert_recent_file: { value: null },
			podcast_resume_position: { value: 0 },
			get_podcast_downloads: { value: [...ROWS, row(5, 7, MB)] }
		});
		const { page } = opened;
		await page.click('[data-download="2"] [data-download-play]');
		await waitCalls(page, 'play_file', 1);
		const queue = await page.evaluate(() => window.__kvAutomation.player.podcastQueue.get().tracks.map((t) => t.path));
		// Row 3 is played: only row 5 follows.
		assert.deepEqual(queue, ['/data/podcasts/7/2.mp3', '/data/podcasts/7/5.mp3']);
		assert.deepEqual((await calls(opened, 'play_file')).map((e) => e.args.path), ['/data/podcasts/7/2.mp3']);
	});

	it('shows the empty panel with a link to the podcasts', async () => {
		const { page } = await downloadsPage({ get_podcast_downloads: { value: [] } });
		assert.equal(await page.getAttribute('[data-downloads-browse]', 'href'), '/podcasts');
	});
});
