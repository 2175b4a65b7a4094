// A show's page in Debian's chromium with a fake shell: its route beside the downloads page,
// late answers, playing and toggling, expansion through the cleaner, downloads that finish or
// fail, marks, unsubscribing and the re-reads on player changes.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { firstStartFixtures, useHarness, waitInPage } from './harness.mjs';
import { fileRecord } from './playing.mjs';

const harness = useHarness();

const show = (id, extra = {}) => ({
	id,
	feed_url: `https://feeds.example.org/${id}`,
	title: `Émission ${id}`,
	author: `Auteur ${id}`,
	description: '<p>La <b>description</b> de l’émission.</p>',
	image_url: null,
	cover_path: null,
	link: 'https://show.example.org',
	auto_download: false,
	pinned: false,
	episode_count: 3,
	new_count: 0,
	latest_at: '2026-12-01 08:00:00',
	created_at: '2026-01-01 08:00:00',
	...extra
});
const episode = (id, extra = {}) => ({
	id,
	podcast_id: 12,
	title: `Épisode ${id}`,
	summary: `Résumé ${id}`,
	published_at: `2026-12-${String(28 - (id % 28)).padStart(2, '0')} 08:00:00`,
	duration: 1200,
	audio_url: `https://cdn.example.org/${id}.mp3`,
	season: null,
	episode: null,
	file_path: null,
	position: 0,
	played: false,
	is_new: false,
	path: `/data/podcasts/12/${id}.mp3`,
	...extra
});
const episodesOf = (n, extra = () => ({})) => Array.from({ length: n }, (_, i) => episode(i + 1, extra(i + 1)));

/** The show page of `path` in French, podcasts on, once `wait` shows. */
async function showPage({ path = '/podcasts/12', fixtures = {}, wait = '[data-show-page]' } = {}) {
	const opened = await harness.open({
		fixtures: firstStartFixtures({
			get_all_settings: { value: { language: 'fr', podcasts: 'true' } },
			get_podcasts: { value: [show(12)] },
			get_podcast_latest: { value: [] },
			get_podcast: { value: show(12) },
			get_podcast_episodes: { value: episodesOf(3) },
			get_podcast_downloads: { value: [] },
			...fixtures
		})
	});
	await opened.page.goto(harness.url + path);
	await opened.page.waitForSelector(wait);
	return opened;
}

const calls = async (opened, name) => (await opened.callLog()).filter((e) => e.name === name);
const waitCalls = (page, name, n) => waitInPage(page, ([c, k]) => window.__kvFake.log.filter((e) => e.name === c && e.outcome !== 'pending').length >= k, [name, n]);
const lastToast = (page) => waitInPage(page, () => document.querySelector('[data-toast]')).then(() => page.evaluate(() => [...document.querySelectorAll('[data-toast]')].at(-1).textContent));

describe('show page routes', () => {
	const cases = [
		['/podcasts/downloads', '[data-downloads-page]', 'get_podcast_downloads'],
		['/podcasts/12', '[data-show-page="12"]', 'get_podcast']
	];
	for (const [path, selector, command] of cases) {
		it(`${path} is its own page`, async () => {
			const opened = await showPage({ path, wait: selector });
			assert.equal((await calls(opened, command)).length, 1);
		});
	}

	it('shows the not-found state with a link back', async () => {
		const { page } = await showPage({ fixtures: { get_podcast: { value: null }, get_podcast_episodes: { value: [] } }, wait: '[data-page-state="error"]' });
		assert.equal(await page.textContent('[data-page-state-message]'), 'Podcast introuvable');
		assert.equal(await page.getAttribute('[data-page-state-link]', 'href'), '/podcasts');
	});

	it('drops a late answer for a former id', async () => {
		const opened = await showPage({
			fixtures: {
				get_podcast: { by: 'podcastId', answers: { 12: { value: show(12), held: true }, 13: { value: show(13, { title: 'Treize' }) } } },
				get_podcast_episodes: { by: 'podcastId', answers: { 12: { value: episodesOf(3), held: true }, 13: { value: [episode(90, { podcast_id: 13 })] } } }
			},
			wait: '[data-page-state="loading"]'
		});
		const { page } = opened;
		await page.evaluate(() => window.__kvAutomation.navigate('/podcasts/13'));
		await page.waitForSelector('[data-show-page="13"]');
		await page.evaluate(() => {
			window.__kvFake.release('get_podcast');
			window.__kvFake.release('get_podcast_episodes');
		});
		await waitCalls(page, 'get_podcast', 2);
		await waitCalls(page, 'get_podcast_episodes', 2);
		await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
		assert.equal(await page.textContent('[data-show-title]'), 'Treize');
		assert.deepEqual(await page.$$eval('[data-episode]', (rows) => rows.map((r) => r.dataset.episode)), ['90']);
	});
});

const playFixtures = {
	open_file: { compute: 'return { ...' + JSON.stringify(fileRecord('/x.mp3')) + ', path: args.path };' },
	play_file: { value: null },
	pause_play: { value: null },
	resume_play: { value: null },
	playback_speed: { value: 1 },
	set_next_track: { value: null },
	insert_recent_file: { value: null },
	podcast_resume_position: { value: 0 },
	podcast_set_position: { value: null },
	podcast_set_speed: { value: null },
	save_playback_position: { value: null }
};

describe('playing from the show page', () => {
	it('starts a podcast queue of at most 50 unplayed followers in list order, and toggles the current one', async () => {
		const list = episodesOf(60, (id) => ({ played: id === 3 }));
		const opened = await showPage({ fixtures: { ...playFixtures, get_podcast_episodes: { value: list } } });
		const { page } = opened;
		await page.click('[data-episode="2"] [data-episode-play]');
		await waitInPage(page, () => window.__kvAutomation.player.podcastQueue.get().tracks.length > 0);
		const queue = await page.evaluate(() => window.__kvAutomation.player.podcastQueue.get().tracks.map((t) => [t.path, t.position, t.artist]));
		assert.equal(queue.length, 51);
		assert.deepEqual(queue[0], ['/data/podcasts/12/2.mp3', 0, 'Émission 12']);
		assert.deepEqual(queue.slice(1, 3).map((q) => q[0]), ['/data/podcasts/12/4.mp3', '/data/podcasts/12/5.mp3']);
		assert.equal(queue.at(-1)[0], '/data/podcasts/12/53.mp3');
		await waitCalls(page, 'play_file', 1);

		// Now current: playing it again pauses it, without a new start.
		await page.evaluate(() => window.__kvAutomation.player.player.update({ pathFile: '/data/podcasts/12/2.mp3', status: 'playing' }));
		await page.waitForSelector('[data-episode="2"][data-current="true"] [data-episode-play="pause"]');
		await page.click('[data-episode="2"] [data-episode-play]');
		await waitCalls(page, 'pause_play', 1);
		assert.equal((await calls(opened, 'play_file')).length, 1);
	});

	it('re-reads the list only when the former or the new player path is one of the show', async () => {
		const opened = await showPage();
		const { page } = opened;
		const set = (path) => page.evaluate((p) => window.__kvAutomation.player.player.update({ pathFile: p, status: 'playing' }), path);
		const steps = [
			['/music/other.flac', 1],
			['/data/podcasts/12/1.mp3', 2],
			['/music/again.flac', 3],
			['/music/third.flac', 3]
		];
		for (const [path, reads] of steps) {
			await set(path);
			if (reads > (await calls(opened, 'get_podcast_episodes')).length) await waitCalls(page, 'get_podcast_episodes', reads);
			// A marker call after the change: what the page asked for it is in the log by then.
			await page.evaluate(() => window.__kvAutomation.player.player.get());
			await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
			assert.equal((await calls(opened, 'get_podcast_episodes')).length, reads, path);
		}
	});
});

describe('episode rows', () => {
	it('fetches the description once on the first expansion and shows none of a hostile one', async () => {
		const hostile = '<p>Bonjour <img src=x onerror="window.__pwned=1">monde</p><script>window.__pwned=2</script><a href="javascript:alert(1)">lien</a>';
		const opened = await showPage({ fixtures: { get_podcast_episode: { value: { ...episode(1), description: hostile } } } });
		const { page } = opened;
		for (let i = 0; i < 3; i++) await page.click('[data-episode="1"] [data-episode-toggle]');
		await page.waitForSelector('[data-episode="1"] [data-description-body]');
		assert.equal((await calls(opened, 'get_podcast_episode')).length, 1);
		const body = await page.$eval('[data-episode="1"] [data-description-body]', (el) => ({ html: el.innerHTML, text: el.textContent }));
		assert.equal(body.text, 'Bonjour mondelien');
		assert.doesNotMatch(body.html, /img|onerror|script|javascript/);
		assert.equal(await page.evaluate(() => window.__pwned), undefined);
	});

	const downloads = [
		{
			name: 'an event after the transfer shows the downloaded mark',
			download: { value: null },
			reads: [{ value: episodesOf(3) }, { value: episodesOf(3) }, { value: episodesOf(3, (id) => ({ file_path: id === 1 ? '/data/podcasts/12/1.mp3' : null })) }],
			event: true,
			downloaded: true,
			toast: null
		},
		{ name: 'a refused start restores the button with a toast', download: { error: 'podcasts désactivés dans les réglages' }, reads: [{ value: episodesOf(3) }], event: false, downloaded: false, toast: 'podcasts désactivés dans les réglages' },
		{ name: 'an event leaving no file restores the button with a toast', download: { value: null }, reads: [{ value: episodesOf(3) }], event: true, downloaded: false, toast: 'Épisode 1' }
	];
	for (const c of downloads) {
		it(`download: ${c.name}`, async () => {
			const opened = await showPage({ fixtures: { podcast_download: { ...c.download, held: true }, get_podcast_episodes: { sequence: c.reads } } });
			const { page } = opened;
			await page.click('[data-episode="1"] [data-episode-download]');
			await page.waitForSelector('[data-episode="1"] [data-episode-downloading]');
			assert.equal(await page.getAttribute('[data-episode="1"] [data-episode-downloading]', 'title'), 'Téléchargement…');
			await page.evaluate(() => window.__kvFake.release('podcast_download'));
			await waitCalls(page, 'podcast_download', 1);
			if (c.event) {
				await waitCalls(page, 'get_podcast_episodes', 2);
				await page.evaluate(() => window.__kvFake.emit('podcast-downloaded', 1));
			}
			await page.waitForSelector(c.downloaded ? '[data-episode="1"] [data-episode-downloaded]' : '[data-episode="1"] [data-episode-download]');
			assert.equal(await page.$('[data-episode="1"] [data-episode-downloading]'), null);
			if (c.toast) assert.match(await lastToast(page), new RegExp(c.toast));
		});
	}

	it('marks one played and all played, then re-reads the subscription', async () => {
		const list = episodesOf(3, (id) => ({ is_new: true, position: id === 1 ? 300 : 0 }));
		const opened = await showPage({ fixtures: { get_podcast_episodes: { value: list }, podcast_set_played: { value: null }, podcast_set_all_played: { value: null } } });
		const { page } = opened;
		assert.ok(await page.$('[data-episode="1"] [data-episode-new]'));
		await page.click('[data-episode="1"] [data-episode-menu]');
		await page.click('[data-menu-item="mark"]');
		await page.waitForSelector('[data-episode="1"][data-played="true"] [data-episode-played]');
		assert.deepEqual((await calls(opened, 'podcast_set_played')).map((e) => e.args), [{ episodeId: 1, played: true }]);
		assert.equal(await page.$('[data-episode="1"] [data-episode-new]'), null);
		assert.equal(await page.$('[data-episode="1"] [data-episode-progress]'), null);
		await waitCalls(page, 'get_podcast', 2);

		await page.click('[data-show-mark-all]');
		await waitInPage(page, () => document.querySelectorAll('[data-episode][data-played="true"]').length === 3);
		assert.deepEqual((await calls(opened, 'podcast_set_all_played')).map((e) => e.args), [{ podcastId: 12 }]);
		assert.equal(await page.$('[data-episode-new]'), null);
		await waitCalls(page, 'get_podcast', 3);
		assert.equal(await page.$('[data-show-mark-all]'), null);
	});

	it('unsubscribing asks first, cancel goes back to the menu, confirming goes to /podcasts', async () => {
		const opened = await showPage({ fixtures: { podcast_unsubscribe: { value: null }, podcast_top: { value: [] } } });
		const { page } = opened;
		await page.click('[data-show-follow]');
		await page.click('[data-follow-item="unsubscribe"]');
		assert.equal(await page.textContent('[data-unsubscribe-question]'), "Quitter ce podcast et oublier l'écoute\u00a0?");
		await page.click('[data-unsubscribe-cancel]');
		await page.waitForSelector('[data-follow-menu="menu"]');
		await page.click('[data-follow-item="unsubscribe"]');
		await page.click('[data-unsubscribe-confirm]');
		await waitInPage(page, () => location.pathname === '/podcasts');
		assert.deepEqual((await calls(opened, 'podcast_unsubscribe')).map((e) => e.args), [{ podcastId: 12 }]);
	});
});
