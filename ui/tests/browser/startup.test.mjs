// The built interface in Debian's chromium with a fake shell: the start-up order, the splash,
// the first frame's look, the settings applied, links to other sites, routes.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { FRAME_CALLS, firstStartFixtures, startupTable, useHarness, waitInPage } from './harness.mjs';

const harness = useHarness();

const LAST_CALL = 'set_dop_preference';

/** The profile's lists, loaded once the profile is known, outside the start-up table. */
const PROFILE_LISTS = ['get_tracks_liked', 'get_playlists', 'get_recent_files', 'get_sidebar_covers'];

async function startedPage(config, path = '/') {
	const opened = await harness.open(config);
	await opened.page.goto(harness.url + path);
	return opened;
}

const callsDone = (page, name) =>
	waitInPage(page, (n) => window.__kvFake.log.some((e) => e.name === n && e.outcome !== 'pending'), name);

describe('start-up', () => {
	it('sends the commands of a first start in the order of the start-up table', async () => {
		const { page, callLog } = await startedPage({ fixtures: firstStartFixtures(), delay: 40, languages: ['pt-BR', 'it-IT'] });
		await callsDone(page, LAST_CALL);
		await callsDone(page, 'notify_ui_ready');
		const log = (await callLog()).filter((e) => !FRAME_CALLS.includes(e.name));
		const names = log.map((e) => e.name);

		const expected = [...startupTable.task.flatMap((s) => s.calls), ...PROFILE_LISTS];
		assert.deepEqual([...names].sort(), [...expected].sort(), `calls: ${names.join(', ')}`);

		const first = (name) => log.find((e) => e.name === name);
		for (const name of PROFILE_LISTS) assert.ok(first(name).start >= first('get_all_profiles').end, `${name} after the profiles`);
		// Within a step, its calls go in the listed order.
		for (const step of startupTable.task) {
			for (let i = 1; i < step.calls.length; i++) {
				assert.ok(first(step.calls[i - 1]).start <= first(step.calls[i]).start, `${step.id}: ${step.calls[i - 1]} before ${step.calls[i]}`);
			}
		}
		// Steps start in table order, and nothing after a waiting step starts before it ended.
		const steps = startupTable.task.filter((s) => s.calls.length > 0);
		for (let i = 0; i < steps.length; i++) {
			for (const later of steps.slice(i + 1)) {
				const startOfLater = Math.min(...later.calls.map((n) => first(n).start));
				if (steps[i].id !== 'ui-ready') {
					assert.ok(first(steps[i].calls[0]).start <= startOfLater, `${steps[i].id} starts before ${later.id}`);
				}
				if (steps[i].wait) {
					const endOfStep = Math.max(...steps[i].calls.map((n) => first(n).end));
					assert.ok(endOfStep <= startOfLater, `${later.id} waits for ${steps[i].id}`);
				}
			}
		}
		assert.deepEqual(first('set_setting').args, { key: 'language', value: 'it' });
		await waitInPage(page, () => document.documentElement.lang === 'it');
		assert.deepEqual(first('set_wasapi_exclusive_preference').args, { enabled: false });
		assert.deepEqual(first('set_dop_preference').args, { enabled: false });
		assert.deepEqual(first('plugin:window|set_min_size').args, { label: 'main', value: { Logical: { width: 800, height: 560 } } });
	});

	it('brings a window left at a compact size back to 1280 × 900, centred', async () => {
		const fixtures = firstStartFixtures({ 'plugin:window|inner_size': { value: { width: 640, height: 400 } }, 'plugin:window|scale_factor': { value: 2 } });
		const { page, callLog } = await startedPage({ fixtures });
		await callsDone(page, 'plugin:window|center');
		const log = await callLog();
		const set = log.find((e) => e.name === 'plugin:window|set_size');
		assert.deepEqual(set.args, { label: 'main', value: { Logical: { width: 1280, height: 900 } } });
		assert.ok(set.end <= log.find((e) => e.name === 'plugin:window|center').start);
	});

	it('sends the stored output preferences', async () => {
		const fixtures = firstStartFixtures({ get_all_settings: { value: { language: 'fr', wasapi_exclusive: 'true', dsd_dop: 'true' } } });
		const { page, callLog } = await startedPage({ fixtures });
		await callsDone(page, LAST_CALL);
		const log = await callLog();
		assert.deepEqual(log.find((e) => e.name === 'set_wasapi_exclusive_preference').args, { enabled: true });
		assert.deepEqual(log.find((e) => e.name === 'set_dop_preference').args, { enabled: true });
		assert.equal(log.filter((e) => e.name === 'set_setting').length, 0);
	});

	it('skips the DoP preference when the exclusive one fails, and says so', async () => {
		const fixtures = firstStartFixtures({ set_wasapi_exclusive_preference: { error: 'no device' } });
		const { page, callLog, consoleLines } = await startedPage({ fixtures });
		await callsDone(page, 'set_wasapi_exclusive_preference');
		await waitInPage(page, () => document.getElementById('demarrage') === null);
		const names = (await callLog()).map((e) => e.name);
		assert.ok(!names.includes('set_dop_preference'));
		assert.ok(consoleLines.some((l) => l.startsWith('[settings] WASAPI/DoP preference init failed:')), consoleLines.join('\n'));
	});

	it('goes on with the defaults when every command fails as in a shell without backend', async () => {
		const { page, callLog } = await startedPage({ fixtures: {} });
		await waitInPage(page, () => document.getElementById('demarrage') === null);
		await callsDone(page, 'set_wasapi_exclusive_preference');
		const names = (await callLog()).map((e) => e.name);
		// The volume is read and the sleep prevention sent at mount, before the start-up task.
		assert.deepEqual(names.slice(0, 3), ['get_volume', 'set_sleep_blocked', 'plugin:window|set_min_size']);
		assert.ok(names.includes('get_all_settings'), names.join(', '));
		assert.ok(!names.includes('set_setting'), names.join(', '));
		assert.ok(!names.includes('get_platform_features'), names.join(', '));
	});
});

describe('splash', () => {
	it('stays until the settings have loaded, then fades and leaves', async () => {
		const fixtures = firstStartFixtures({ get_all_settings: { value: { language: 'fr' }, held: true } });
		const { page } = await startedPage({ fixtures });
		await waitInPage(page, () => window.__kvFake.log.some((e) => e.name === 'get_all_settings'));
		const early = await page.evaluate(() => {
			const s = document.getElementById('demarrage');
			return { present: !!s, fading: s?.classList.contains('fini'), main: !!document.querySelector('main') };
		});
		assert.deepEqual(early, { present: true, fading: false, main: false });
		// Record the splash's changes in the page: the fade is too short to be polled reliably.
		await page.evaluate(() => {
			const s = document.getElementById('demarrage');
			window.__splashSeen = [];
			new MutationObserver(() => window.__splashSeen.push(s.isConnected ? (s.classList.contains('fini') ? 'fading' : 'shown') : 'gone')).observe(
				document.documentElement,
				{ subtree: true, childList: true, attributes: true, attributeFilter: ['class'] }
			);
			window.__kvFake.release('get_all_settings');
		});
		await waitInPage(page, () => document.getElementById('demarrage') === null);
		const seen = await page.evaluate(() => window.__splashSeen);
		assert.ok(seen.indexOf('fading') >= 0 && seen.indexOf('fading') < seen.indexOf('gone'), seen.join(', '));
		assert.equal(await page.evaluate(() => !!document.querySelector('main')), true);
	});
});

describe('look', () => {
	const rootState = (page) =>
		page.evaluate(() => {
			const r = document.documentElement;
			return {
				dark: r.classList.contains('dark'),
				contrast: r.getAttribute('data-contrast'),
				effects: r.getAttribute('data-effets'),
				accent: r.getAttribute('data-accent'),
				acc600: r.style.getPropertyValue('--acc-600'),
				background: getComputedStyle(r).backgroundColor,
				splash: getComputedStyle(document.getElementById('demarrage') ?? r).backgroundColor
			};
		});

	it('paints the first frame from the local-storage mirrors while the settings are on their way', async () => {
		const storage = {
			'kalvestra:theme': 'dark',
			'kalvestra:contrast': 'high',
			'kalvestra:effects': 'light',
			'kalvestra:accent': JSON.stringify({ '--acc-600': '#2b68cc', '--acc-500': '#3b82f6' })
		};
		const { page } = await startedPage({ fixtures: firstStartFixtures({ get_all_settings: { never: true } }), storage });
		await page.waitForLoadState('load');
		assert.deepEqual(await rootState(page), {
			dark: true,
			contrast: 'high',
			effects: 'legers',
			accent: '',
			acc600: '#2b68cc',
			background: 'rgb(11, 13, 12)',
			splash: 'rgb(11, 13, 12)'
		});
		const spinner = await page.evaluate(() => getComputedStyle(document.querySelector('.anneau')).borderTopColor);
		assert.equal(spinner, 'rgb(43, 104, 204)');
	});

	it('paints a light first frame with empty storage on a light system', async () => {
		const { page } = await startedPage({ fixtures: firstStartFixtures({ get_all_settings: { never: true } }) });
		await page.waitForLoadState('load');
		const state = await rootState(page);
		assert.equal(state.dark, false);
		assert.equal(state.background, 'rgb(246, 244, 239)');
	});

	it('applies the stored theme and accent when they arrive and mirrors them', async () => {
		const fixtures = firstStartFixtures({
			get_all_settings: { value: { language: 'fr', theme: 'light', contrast: 'normal', accent_color: '#3B82F6', visual_effects: 'full' } }
		});
		const { page } = await startedPage({ fixtures, storage: { 'kalvestra:theme': 'dark', 'kalvestra:contrast': 'high' } });
		await waitInPage(page, () => document.getElementById('demarrage') === null);
		await waitInPage(page, () => document.documentElement.hasAttribute('data-accent'));
		const state = await rootState(page);
		assert.equal(state.dark, false);
		assert.equal(state.contrast, null);
		assert.equal(state.acc600, '#2b68cc');
		assert.equal(state.background, 'rgb(246, 244, 239)');
		const mirrors = await page.evaluate(() => ({
			theme: localStorage.getItem('kalvestra:theme'),
			contrast: localStorage.getItem('kalvestra:contrast'),
			effects: localStorage.getItem('kalvestra:effects'),
			accent: JSON.parse(localStorage.getItem('kalvestra:accent'))['--acc-500']
		}));
		assert.deepEqual(mirrors, { theme: 'light', contrast: 'normal', effects: 'full', accent: '#3b82f6' });
	});

	it('clears a mirrored accent when the stored one is the default green', async () => {
		const fixtures = firstStartFixtures({ get_all_settings: { value: { language: 'fr', accent_color: '#22C55E' } } });
		const { page } = await startedPage({ fixtures, storage: { 'kalvestra:accent': JSON.stringify({ '--acc-600': '#2b68cc' }) } });
		await waitInPage(page, () => document.getElementById('demarrage') === null);
		await waitInPage(page, () => !document.documentElement.hasAttribute('data-accent'));
		assert.equal(await page.evaluate(() => localStorage.getItem('kalvestra:accent')), null);
		assert.equal(await page.evaluate(() => document.documentElement.style.getPropertyValue('--acc-600')), '');
	});
});

describe('document behaviours', () => {
	async function readyPage() {
		const opened = await startedPage({ fixtures: firstStartFixtures() });
		await waitInPage(opened.page, () => document.getElementById('demarrage') === null);
		await opened.page.evaluate(() => {
			const add = (id, href) => {
				const a = document.createElement('a');
				a.id = id;
				a.href = href;
				a.textContent = id;
				a.style.cssText = 'display:block;padding:8px';
				document.body.prepend(a);
			};
			add('kv-out', 'https://example.invalid/page?x=1');
			add('kv-mail', 'MAILTO:someone@example.invalid');
			add('kv-own', '/playlist/liked');
		});
		return opened;
	}

	it('hands links to other sites to the opener and stays where it was', async () => {
		const { page, callLog } = await readyPage();
		const before = page.url();
		await page.click('#kv-out');
		await page.click('#kv-mail');
		await callsDone(page, 'plugin:opener|open_url');
		await waitInPage(page, () => window.__kvFake.log.filter((e) => e.name === 'plugin:opener|open_url').length === 2);
		const opened = (await callLog()).filter((e) => e.name === 'plugin:opener|open_url').map((e) => e.args);
		assert.deepEqual(opened, [{ url: 'https://example.invalid/page?x=1' }, { url: 'mailto:someone@example.invalid' }]);
		assert.equal(page.url(), before);
	});

	it('navigates normally on a link to a path of the application', async () => {
		const { page, callLog } = await readyPage();
		await page.click('#kv-own');
		await page.waitForURL(harness.url + '/playlist/liked');
		assert.ok(!(await callLog()).some((e) => e.name === 'plugin:opener|open_url'));
	});

	it('keeps the webview menu inside fields only', async () => {
		const { page } = await readyPage();
		const prevented = await page.evaluate(() => {
			const input = document.createElement('input');
			const editable = document.createElement('div');
			editable.contentEditable = 'true';
			document.body.append(input, editable);
			const menu = (el) => {
				const e = new MouseEvent('contextmenu', { bubbles: true, cancelable: true });
				el.dispatchEvent(e);
				return e.defaultPrevented;
			};
			return { body: menu(document.body), input: menu(input), editable: menu(editable) };
		});
		assert.deepEqual(prevented, { body: true, input: false, editable: false });
	});
});

describe('routes', () => {
	it('shows the home path and the error page for a path without a page', async () => {
		const home = await startedPage({ fixtures: firstStartFixtures() });
		await waitInPage(home.page, () => document.getElementById('demarrage') === null && !!document.querySelector('main [data-home]'));
		assert.notEqual(await home.page.evaluate(() => document.querySelector('h1')?.textContent ?? null), '404');

		const missing = await startedPage({ fixtures: firstStartFixtures() }, '/library/2/bogus');
		await waitInPage(missing.page, () => document.querySelector('h1')?.textContent === '404');
		// The router's English message gives way to the dictionary's, in the language shown.
		const shown = await missing.page.evaluate(() => [document.documentElement.lang, document.querySelector('p')?.textContent]);
		const notFound = { fr: 'Page introuvable', en: 'Page not found', es: 'Página no encontrada', de: 'Seite nicht gefunden', it: 'Pagina non trovata' };
		assert.equal(shown[1], notFound[shown[0]]);
		assert.ok(!missing.consoleLines.some((l) => l.startsWith('[routeur]')), missing.consoleLines.join('\n'));
	});
});

describe('fake shell', () => {
	it('delivers emitted events to the page and logs every call', async () => {
		const { page } = await startedPage({ fixtures: firstStartFixtures() });
		await waitInPage(page, () => document.getElementById('demarrage') === null);
		const got = await page.evaluate(async () => {
			const seen = [];
			const release = window.__KV_IPC__.listen('rescan-complete', (m) => seen.push(m.payload));
			window.__kvFake.emit('rescan-complete', { library_id: 1, cancelled: false });
			release();
			window.__kvFake.emit('rescan-complete', { library_id: 2, cancelled: false });
			return seen;
		});
		assert.deepEqual(got, [{ library_id: 1, cancelled: false }]);
	});
});
