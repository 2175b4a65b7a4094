// The smart-playlist and mix editor in Debian's chromium with a fake shell: the default rule and
// its count, one count for quick changes, late and failed counts, the create and update
// arguments, a refused rules load that keeps saving refused, and every way in.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { playlistFixtures, playlistTrackFixtures, ruleVocabulary, smartPlaylistFixtures } from './fake-bridge.js';
import { firstStartFixtures, pauseClock, useHarness, waitInPage } from './harness.mjs';

const harness = useHarness();

const LIB = {
	id: 1,
	profil_id: 1,
	name: 'Maison',
	description: null,
	cover: null,
	position: 0,
	total_tracks: 500,
	total_albums: 40,
	total_artists: 30,
	is_default: true,
	created_at: '2026-01-01 10:00:00',
	updated_at: null,
	server_id: null,
	server_name: null
};

const playlist = (id, name, more = {}) => ({
	id,
	profil_id: 1,
	name,
	description: null,
	color: '#0ea5e9',
	icon: 'mynaui:moon',
	track_count: 5,
	position: id,
	pinned: true,
	is_smart: true,
	is_mix: false,
	server_id: null,
	source_id: 0,
	created_at: '2026-01-01 10:00:00',
	updated_at: '2026-01-01 10:00:00',
	...more
});
const SMART = playlist(9, 'Jazz');
const MIX = playlist(7, 'Soirée', { color: '#f59e0b', icon: 'mynaui:star', pinned: false, is_mix: true });

const DRAW = `return [1, 2, 3].map((n) => ({ id: 'd' + n, path: '/m/' + n + '.flac', title: 'T' + n, artist: 'A', duration: 200, thumbnail_path: null }));`;
const RATING = { field: 'rating', op: 'gte', value: '4' };

/** A started page in French at `path`, one library, the playlists given and the editor's commands. */
async function editorPage({ path = '/', playlists = [SMART, MIX], fixtures = {} } = {}) {
	const opened = await harness.open({
		fixtures: firstStartFixtures({
			get_all_settings: { value: { language: 'fr' } },
			get_libraries: { value: [LIB] },
			get_library: { value: LIB },
			get_albums: { value: [] },
			get_artists: { value: [] },
			get_library_dirs: { value: [] },
			get_library_last_scan: { value: null },
			get_library_stats: { value: { total_duration_sec: 0, quality_hires: 0 } },
			get_mix_genres: { value: [{ nom: 'Jazz', titres: 100, artistes: 12 }] },
			get_mix_tracks: { compute: DRAW },
			...playlistFixtures(playlists),
			...playlistTrackFixtures({ 7: [], 9: [] }),
			...smartPlaylistFixtures(40, fixtures)
		})
	});
	const { page } = opened;
	await page.goto(harness.url + '/');
	await waitInPage(page, () => document.getElementById('demarrage') === null && !!window.__kvAutomation && !!document.querySelector('[data-frame]'));
	if (path !== '/') await page.evaluate((p) => window.__kvAutomation.navigate(p), path);
	return opened;
}

const calls = async (opened, name) => (await opened.callLog()).filter((e) => e.name === name);
const loaded = (page) => page.waitForSelector('[data-smart-editor]:not([data-loading])');
const shownCount = (page, n) => page.waitForSelector(`[data-smart-status="count"] [data-smart-count="${n}"]`);
const status = (page) => page.$eval('[data-smart-status]', (e) => ({ kind: e.dataset.smartStatus, text: e.textContent.trim() }));
const closed = (page) => page.waitForSelector('[data-popin]', { state: 'detached' });
const frame = (page) => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => r())));
const release = (page, name) => page.evaluate((n) => window.__kvFake.release(n), name);
const settled = (page, name, n) => waitInPage(page, ([c, k]) => window.__kvFake.log.filter((e) => e.name === c && e.outcome !== 'pending').length === k, [name, n]);

/** The sidebar's new-playlist editor, loaded, its first count shown. */
async function newSmart(page, count = 40) {
	await page.click('[data-sidebar] [data-new-smart]');
	await loaded(page);
	await shownCount(page, count);
}

describe('a new smart playlist', () => {
	it('starts on one rating rule and counts it once the vocabulary is in', async () => {
		const opened = await editorPage({
			fixtures: {
				get_rule_vocabulary: { held: true, value: ruleVocabulary() },
				get_library_tag_keys: { value: [{ key: 'custom:mood_2', filled: 3 }] }
			}
		});
		const { page } = opened;
		await page.click('[data-sidebar] [data-new-smart]');
		await page.waitForSelector('[data-smart-editor][data-loading] [data-smart-loading]');
		assert.equal(await page.getAttribute('[data-popin]', 'aria-label'), 'Playlist intelligente');
		assert.equal(await page.locator('[data-smart-submit]:enabled').count(), 0);
		await waitInPage(page, () => window.__kvFake.log.some((e) => e.name === 'get_rule_vocabulary'));
		assert.equal((await calls(opened, 'count_smart_playlist')).length, 0);
		assert.equal(await release(page, 'get_rule_vocabulary'), 1);
		await shownCount(page, 40);

		assert.equal(await page.getAttribute('[data-rule-group="0"]', 'data-match'), 'all');
		assert.equal(await page.locator('[data-rule]').count(), 1);
		assert.equal(await page.inputValue('[data-rule="rating"] [data-rule-op]'), 'gte');
		assert.equal(await page.inputValue('[data-rule="rating"] [data-rule-value]'), '4');
		const options = await page.$$eval('[data-rule-field] option', (els) => els.map((e) => [e.value, e.textContent.trim()]));
		assert.equal(options.length, 25);
		assert.deepEqual(options.at(-1), ['tag:custom:mood_2', 'mood_2']);
		assert.deepEqual((await calls(opened, 'get_library_tag_keys')).map((e) => e.args), [{ libraryId: 1 }]);
		const counts = await calls(opened, 'count_smart_playlist');
		assert.deepEqual(
			counts.map((e) => e.args),
			[{ rules: { match: 'all', rules: [RATING], limit: null }, sourceId: 0 }]
		);
		assert.ok(counts[0].start >= (await calls(opened, 'get_rule_vocabulary'))[0].end);
		assert.deepEqual(await status(page), { kind: 'count', text: '40 morceaux correspondent' });
	});
});

describe('live count', () => {
	it('counts once for three changes within 250 ms', async () => {
		const opened = await editorPage({ fixtures: { count_smart_playlist: { compute: 'return Number(args.rules.rules[0].value) * 10;' } } });
		const { page } = opened;
		await newSmart(page);
		await pauseClock(page);
		await page.fill('[data-rule-value]', '1');
		await page.clock.runFor(100);
		await page.fill('[data-rule-value]', '2');
		await page.clock.runFor(100);
		await page.fill('[data-rule-value]', '3');
		await page.clock.runFor(249);
		assert.equal((await calls(opened, 'count_smart_playlist')).length, 1);
		await page.clock.runFor(1);
		await waitInPage(page, () => window.__kvFake.log.filter((e) => e.name === 'count_smart_playlist').length === 2);
		await page.clock.runFor(1000);
		await shownCount(page, 30);
		const counts = await calls(opened, 'count_smart_playlist');
		assert.deepEqual(
			counts.map((e) => e.args.rules.rules[0].value),
			['4', '3']
		);
	});

	it('drops an answer that comes after a newer count, shows a failed count and counts again', async () => {
		const opened = await editorPage({
			fixtures: {
				count_smart_playlist: { sequence: [{ value: 40 }, { held: true, value: 111 }, { value: 222 }, { error: 'database is locked' }, { value: 5 }] }
			}
		});
		const { page } = opened;
		await newSmart(page);
		await page.fill('[data-rule-value]', '1');
		await waitInPage(page, () => window.__kvFake.log.filter((e) => e.name === 'count_smart_playlist').length === 2);
		assert.equal((await status(page)).kind, 'counting');
		await page.fill('[data-rule-value]', '2');
		await shownCount(page, 222);
		assert.equal(await release(page, 'count_smart_playlist'), 1);
		await settled(page, 'count_smart_playlist', 3);
		await frame(page);
		assert.deepEqual(await status(page), { kind: 'count', text: '222 morceaux correspondent' });

		await page.fill('[data-rule-value]', '3');
		await page.waitForSelector('[data-smart-status="error"]');
		assert.equal((await status(page)).text, 'database is locked');
		await page.fill('[data-rule-value]', '5');
		await shownCount(page, 5);
		assert.deepEqual(
			(await calls(opened, 'count_smart_playlist')).map((e) => [e.args.rules.rules[0].value, e.outcome]),
			[['4', 'ok'], ['1', 'ok'], ['2', 'ok'], ['3', 'error'], ['5', 'ok']]
		);
	});
});

describe('saving', () => {
	it('creates with the cleaned rules and no limit, then refreshes the playlists and closes', async () => {
		const opened = await editorPage({ playlists: [] });
		const { page } = opened;
		await newSmart(page);
		await page.fill('[data-smart-name]', 'Mes notes');
		await page.click('[data-smart-color="3"]');
		await page.click('[data-smart-icon="5"]');
		await page.click('[data-add-rule]');
		await page.waitForSelector('[data-rule="title"] [data-rule-value]');
		assert.equal(await page.inputValue('[data-rule="title"] [data-rule-op]'), 'contains');
		await page.fill('[data-limit-count]', '20');
		await page.fill('[data-limit-count]', '');
		await page.selectOption('[data-limit-sort]', 'random');
		await page.selectOption('[data-limit-sort]', '');
		await page.click('[data-smart-submit]');
		await closed(page);
		const created = await calls(opened, 'create_smart_playlist');
		assert.deepEqual(
			created.map((e) => e.args),
			[
				{
					profilId: 1,
					name: 'Mes notes',
					color: '#f59e0b',
					icon: 'mynaui:sun',
					rules: { match: 'all', rules: [RATING], limit: null },
					isMix: false,
					sourceId: 0
				}
			]
		);
		assert.ok((await calls(opened, 'get_playlists')).at(-1).start >= created[0].end);
		await page.waitForSelector('[data-sidebar] >> text=Mes notes');
	});

	it('updates an edited smart playlist with its loaded limit', async () => {
		const stored = {
			match: 'any',
			rules: [
				{ field: 'genre', op: 'is', value: 'Jazz' },
				{ match: 'all', rules: [{ field: 'duration', op: 'between', value: [60, 300] }] }
			],
			limit: { count: 100, sort: 'play_count', desc: true }
		};
		const opened = await editorPage({ path: '/playlists', fixtures: { get_smart_playlist_rules: { value: stored } } });
		const { page } = opened;
		await page.click('[data-playlist-card="9"]', { button: 'right' });
		await page.click('[data-playlist-menu="9"] [data-menu-entry="edit"]');
		await loaded(page);
		assert.equal(await page.inputValue('[data-smart-name]'), 'Jazz');
		assert.equal(await page.getAttribute('[data-smart-color="2"]', 'aria-checked'), 'true');
		assert.equal(await page.getAttribute('[data-smart-icon="4"]', 'aria-checked'), 'true');
		assert.equal(await page.getAttribute('[data-rule-group="0"]', 'data-match'), 'any');
		assert.deepEqual([await page.inputValue('[data-rule-a]'), await page.inputValue('[data-rule-b]')], ['60', '300']);
		assert.equal(await page.inputValue('[data-limit-count]'), '100');
		await page.waitForSelector('[data-limit-direction="desc"]');
		await page.fill('[data-smart-name]', 'Jazz du soir');
		await page.click('[data-smart-submit]');
		await closed(page);
		assert.deepEqual(
			(await calls(opened, 'update_smart_playlist')).map((e) => e.args),
			[{ playlistId: 9, name: 'Jazz du soir', color: '#0ea5e9', icon: 'mynaui:moon', rules: stored }]
		);
		assert.equal((await calls(opened, 'create_smart_playlist')).length, 0);
	});

	for (const c of [
		{ name: 'the head button', open: '[data-head-action]' },
		{ name: 'the create tile', open: '[data-mix-create]' }
	]) {
		it(`creates a mix of 50 at random from ${c.name}`, async () => {
			const opened = await editorPage({ path: '/library/1/mixes' });
			const { page } = opened;
			await page.click(c.open);
			await loaded(page);
			await page.waitForSelector('[data-smart-editor="mix"] [data-draw-size="50"][aria-pressed="true"]');
			await shownCount(page, 40);
			assert.equal(await page.textContent('[data-smart-line="mix_view.drawn"]'), '40 tirés chaque jour');
			await page.fill('[data-smart-name]', 'Soir calme');
			await page.click('[data-smart-submit]');
			await closed(page);
			assert.deepEqual(
				(await calls(opened, 'create_smart_playlist')).map((e) => e.args),
				[
					{
						profilId: 1,
						name: 'Soir calme',
						color: '#8b5cf6',
						icon: 'mynaui:music',
						rules: { match: 'all', rules: [RATING], limit: { count: 50, sort: 'random', desc: false } },
						isMix: true,
						sourceId: 0
					}
				]
			);
		});
	}
});

describe('a refused rules load', () => {
	it('keeps its error and the submit refused after a live count answers', async () => {
		const opened = await editorPage({
			path: '/playlists',
			fixtures: {
				get_smart_playlist_rules: { error: 'Lecture : database is locked' },
				count_smart_playlist: { held: true, value: 12 }
			}
		});
		const { page } = opened;
		await page.click('[data-playlist-card="9"]', { button: 'right' });
		await page.click('[data-playlist-menu="9"] [data-menu-entry="edit"]');
		await loaded(page);
		assert.deepEqual(await status(page), { kind: 'error', text: 'Lecture : database is locked' });
		assert.equal(await page.locator('[data-smart-submit]').isDisabled(), true);
		await waitInPage(page, () => window.__kvFake.log.some((e) => e.name === 'count_smart_playlist'));
		assert.ok((await release(page, 'count_smart_playlist')) >= 1);
		await waitInPage(page, () => window.__kvFake.log.filter((e) => e.name === 'count_smart_playlist').every((e) => e.outcome === 'ok'));
		await frame(page);
		assert.deepEqual(await status(page), { kind: 'error', text: 'Lecture : database is locked' });
		assert.equal(await page.locator('[data-smart-submit]').isDisabled(), true);
		// A submit that does not go through the button saves nothing either.
		await page.fill('[data-smart-name]', 'Autre');
		await page.$eval('[data-smart-editor]', (form) => form.requestSubmit());
		await frame(page);
		assert.equal((await calls(opened, 'update_smart_playlist')).length, 0);
		assert.equal(await page.locator('[data-popin]').count(), 1);
	});
});

describe('ways in', () => {
	const smart = { title: 'Playlist intelligente', icon: 'lucide:sparkles', mode: 'smart' };
	const ENTRIES = [
		{ name: 'the sidebar button', path: '/', steps: ['[data-sidebar] [data-new-smart]'], label: 'Playlist intelligente', ...smart, edits: null },
		{ name: 'the playlists page button', path: '/playlists', steps: ['[data-playlists-page] [data-new-smart]'], label: 'Playlist auto', ...smart, edits: null },
		{
			name: "a smart playlist's menu",
			path: '/playlists',
			steps: [{ right: '[data-playlist-card="9"]' }, '[data-playlist-menu="9"] [data-menu-entry="edit"]'],
			label: 'Modifier les règles',
			...smart,
			edits: SMART
		},
		{ name: "the playlist page's rules button", path: '/playlist/9', settle: 'get_smart_playlist_rules', steps: ['[data-playlist-edit]'], label: 'Règles', ...smart, edits: SMART },
		{ name: 'the mixes page head', path: '/library/1/mixes', steps: ['[data-head-action]'], label: 'Créer un mix', title: 'Nouveau mix', icon: 'lucide:shuffle', mode: 'mix', edits: null },
		{ name: 'the create-mix tile', path: '/library/1/mixes', steps: ['[data-mix-create]'], label: 'Créer un mix', title: 'Nouveau mix', icon: 'lucide:shuffle', mode: 'mix', edits: null },
		{
			name: "a mix card's menu",
			path: '/library/1/mixes',
			steps: ['[data-mix-card="perso:7"] [data-mix-actions]', '[data-mix-edit]'],
			label: 'Modifier le mix',
			title: 'Modifier le mix',
			icon: 'lucide:shuffle',
			mode: 'mix',
			edits: MIX
		}
	];
	for (const c of ENTRIES) {
		it(`opens the editor from ${c.name}`, async () => {
			const opened = await editorPage({ path: c.path });
			const { page } = opened;
			// A page's own read of the rules (its subtitle) is done before the editor's.
			if (c.settle) await settled(page, c.settle, 1);
			const before = (await opened.callLog()).length;
			let label = '';
			for (const step of c.steps) {
				const entry = page.locator(typeof step === 'string' ? step : step.right);
				if (step === c.steps.at(-1)) label = (await entry.getAttribute('aria-label')) ?? (await entry.textContent()).trim();
				await entry.click(typeof step === 'string' ? {} : { button: 'right' });
			}
			assert.ok(label.startsWith(c.label), `the entry reads ${label}`);
			await loaded(page);
			const shown = await page.evaluate(() => {
				let state;
				window.__kvAutomation.popinStore.subscribe((s) => (state = s))();
				const popin = document.querySelector('[data-popin]');
				return {
					title: state.title,
					icon: state.icon,
					label: popin.getAttribute('aria-label'),
					heading: popin.querySelector('header h2').textContent.trim(),
					mode: popin.querySelector('[data-smart-editor]').dataset.smartEditor,
					headerIcon: popin.querySelector('header > svg')?.innerHTML ?? null,
					modeIcon: popin.querySelector('[data-smart-editor] p > svg')?.innerHTML ?? null
				};
			});
			assert.deepEqual(
				{ title: shown.title, icon: shown.icon, label: shown.label, heading: shown.heading, mode: shown.mode },
				{ title: c.title, icon: c.icon, label: c.title, heading: c.title, mode: c.mode }
			);
			assert.ok(shown.headerIcon, 'the header shows an icon');
			assert.equal(shown.headerIcon, shown.modeIcon, 'the header icon is the mode icon');
			const reads = (await opened.callLog()).slice(before).filter((e) => e.name === 'get_smart_playlist_rules');
			assert.deepEqual(
				reads.map((e) => e.args),
				c.edits ? [{ playlistId: c.edits.id }] : []
			);
			assert.equal(await page.inputValue('[data-smart-name]'), c.edits ? c.edits.name : '');
		});
	}
});
