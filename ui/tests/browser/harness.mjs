// Debian's chromium driven by playwright-core against the built interface with a fake shell.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, afterEach, before } from 'node:test';
import { chromium } from 'playwright-core';
import { installFakeBridge } from './fake-bridge.js';
import { serveSite } from './server.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const uiRoot = join(here, '..', '..');

/**
 * How long a test waits for a page event (an element, a state, a navigation, the browser's
 * start) before it fails: generous, since a loaded machine may be slow, and every wait ends
 * as soon as its event comes.
 */
export const DEADLINE = 60_000;

export const startupTable = JSON.parse(readFileSync(join(uiRoot, 'src/lib/startup/steps.json'), 'utf8'));

// The headless shell renders as the browser does for less than half its processor time.
const CHROMIUM =
	process.env.KAL_CHROMIUM || ['/usr/bin/chromium-headless-shell', '/usr/bin/chromium'].find((p) => existsSync(p)) || '/usr/bin/chromium';
const FLAGS = [
	'--no-sandbox',
	'--disable-gpu',
	'--disable-quic',
	'--no-first-run',
	'--disable-background-networking',
	'--disable-component-update',
	'--disable-sync'
];

/** The built site: KAL_UI_SITE, else a fresh build into a temporary folder. */
function siteDir() {
	if (process.env.KAL_UI_SITE) return { dir: process.env.KAL_UI_SITE, cleanup: () => {} };
	const dir = mkdtempSync(join(tmpdir(), 'kv-site-'));
	execFileSync(process.execPath, [join(uiRoot, 'node_modules/vite/bin/vite.js'), 'build', '--logLevel', 'warn'], {
		cwd: uiRoot,
		env: { ...process.env, KAL_UI_OUT: dir },
		stdio: 'inherit'
	});
	return { dir, cleanup: () => rmSync(dir, { recursive: true, force: true }) };
}

/** Starts the server and the browser once; `open` gives a fresh page with its own fake shell. */
const UI_VERSION = JSON.parse(readFileSync(join(uiRoot, 'package.json'), 'utf8')).version;

function hideNews(version) {
	try {
		if (localStorage.getItem('kv-whatsnew-hidden') === null) localStorage.setItem('kv-whatsnew-hidden', version);
	} catch {
		// no storage: nothing to hide
	}
}

export async function startHarness() {
	const site = siteDir();
	if (!existsSync(join(site.dir, 'index.html'))) throw new Error(`no built interface in ${site.dir}`);
	if (process.env.HOME) mkdirSync(process.env.HOME, { recursive: true });
	const server = await serveSite(site.dir);
	// playwright-core gives each launch a fresh profile folder of its own (--user-data-dir).
	const browser = await chromium.launch({ executablePath: CHROMIUM, headless: true, args: FLAGS, timeout: DEADLINE });
	// A context is made once and reused by the next test's first page, its storage cleared;
	// a test that changes the context itself (its clock, permissions, routes, ...) or opens a
	// second page while one is open gets contexts of its own, closed after it.
	let shared = null;
	const changed = new WeakSet();
	const contexts = [];
	const newContext = async () => {
		const context = await browser.newContext({ viewport: { width: 1280, height: 900 } });
		context.setDefaultTimeout(DEADLINE);
		context.setDefaultNavigationTimeout(DEADLINE);
		const mark = (target, names) => {
			for (const name of names) {
				const call = target[name].bind(target);
				target[name] = (...args) => {
					changed.add(context);
					return call(...args);
				};
			}
		};
		mark(context, ['addCookies', 'addInitScript', 'exposeBinding', 'exposeFunction', 'grantPermissions', 'route', 'routeFromHAR',
			'routeWebSocket', 'setExtraHTTPHeaders', 'setGeolocation', 'setHTTPCredentials', 'setOffline']);
		mark(context.clock, ['install', 'fastForward', 'pauseAt', 'resume', 'runFor', 'setFixedTime', 'setSystemTime']);
		return context;
	};
	return {
		url: server.url,
		/** A new page (own storage) with the fake shell configured by `config`, not yet loaded. */
		async open(config = {}) {
			let context = shared;
			const reused = !!context && !changed.has(context) && context.pages().length === 0;
			if (!reused) {
				context = await newContext();
				if (shared) contexts.push(context);
				else shared = context;
			}
			const page = await context.newPage();
			if (reused) {
				await context.clearCookies();
				const cdp = await context.newCDPSession(page);
				await cdp.send('Storage.clearDataForOrigin', { origin: server.url, storageTypes: 'all' });
				await cdp.detach();
			}
			await page.addInitScript(installFakeBridge, config);
			// The news would open over every page with a library: hidden unless the test asks for them.
			if (config.news !== true) await page.addInitScript(hideNews, UI_VERSION);
			const consoleLines = [];
			page.on('console', (m) => consoleLines.push(m.text()));
			page.on('pageerror', (e) => consoleLines.push(`pageerror: ${e.message}`));
			return { page, consoleLines, callLog: () => page.evaluate(() => window.__kvFake.log) };
		},
		/** Closes every page opened so far. */
		async closePages() {
			for (const c of contexts.splice(0)) await c.close().catch(() => {});
			if (shared && changed.has(shared)) {
				await shared.close().catch(() => {});
				shared = null;
			}
			for (const p of shared?.pages() ?? []) await p.close().catch(() => {});
		},
		async close() {
			for (const c of contexts.splice(0)) await c.close().catch(() => {});
			await shared?.close().catch(() => {});
			await browser.close();
			await server.close();
			site.cleanup();
		}
	};
}

/**
 * The harness of one test file: started before its tests, its pages closed after each test,
 * closed after the last one.
 */
export function useHarness() {
	let harness;
	before(async () => {
		harness = await startHarness();
	});
	afterEach(async () => {
		await harness?.closePages();
	});
	after(async () => {
		await harness?.close();
	});
	return {
		get url() {
			return harness.url;
		},
		open: (config) => harness.open(config)
	};
}

/**
 * Installs the page's fake clock and pauses it a little ahead of the page's time (installed,
 * it would still follow real time), so timers are stepped, not waited for.
 */
export async function pauseClock(page) {
	await page.clock.install();
	await page.clock.pauseAt((await page.evaluate(() => Date.now())) + 5000);
}

/** Calls the application frame makes on its own when it is shown (window states). */
// Calls of the frame and of the mount steps, the media controls' pushes, and the updater's first
// check 5 s after start, outside the start-up task.
export const FRAME_CALLS = [
	'plugin:updater|check',
	'plugin:window|is_maximized',
	'plugin:window|is_fullscreen',
	'get_volume',
	'get_output_devices',
	'set_sleep_blocked',
	'update_media_metadata',
	'update_media_playback'
];

/** The profile a new database holds. */
export const DEFAULT_PROFILE = {
	id: 1,
	name: 'Default',
	avatar: null,
	color: '#22c55e',
	bio: null,
	role: 'Admin',
	is_active: true,
	created_at: '2025-01-01T00:00:00Z',
	updated_at: null
};

/** Answers for every command of a first start (empty settings table). */
export function firstStartFixtures(extra = {}) {
	return {
		get_all_settings: { value: {} },
		set_setting: { value: null },
		get_light_effects_auto: { value: { light: false, reason: null } },
		get_platform_features: { value: { flatpak: false, exclusive: true } },
		get_all_profiles: { value: [DEFAULT_PROFILE] },
		get_libraries: { value: [] },
		'plugin:autostart|is_enabled': { value: false },
		'plugin:window|set_min_size': { value: null },
		'plugin:window|inner_size': { value: { width: 1280, height: 900 } },
		'plugin:window|scale_factor': { value: 1 },
		'plugin:window|set_size': { value: null },
		'plugin:window|center': { value: null },
		'plugin:window|is_maximized': { value: false },
		'plugin:window|is_fullscreen': { value: false },
		'plugin:opener|open_url': { value: null },
		notify_ui_ready: { value: null },
		set_wasapi_exclusive_preference: { value: null },
		set_dop_preference: { value: null },
		get_queue: { value: { profilId: 1, currentIndex: -1, isShuffled: false, repeatMode: 'off', tracks: [] } },
		get_progress: { value: [0, 0] },
		stop_play: { value: null },
		get_volume: { value: 80 },
		get_output_devices: { value: [] },
		enable_media_controls: { value: null },
		update_media_metadata: { value: null },
		update_media_playback: { value: null },
		take_launch_commands: { value: [] },
		get_tracks_liked: { value: [] },
		get_playlists: { value: [] },
		get_recent_files: { value: [] },
		get_sidebar_covers: { value: [] },
		artist_check_running: { value: false },
		dlna_status: { value: { running: false, url: null, friendly_name: 'Kalvestra Media Server', port: 8200 } },
		amp_remote_status: { value: null },
		amp_remote_cover: { value: null },
		// A build that names no release server.
		'plugin:updater|check': { error: 'updater_not_configured' },
		get_servers: { value: [] },
		servers_check: { value: [] },
		offline_list: { value: [] },
		network_player_selected: { value: null },
		...extra
	};
}

/** A media-server account as `get_servers` lists it; `extra` replaces any field. */
export function serverFixture(id, name, extra = {}) {
	return {
		id,
		name,
		kind: 'subsonic',
		url: 'http://127.0.0.1:4040',
		username: 'u',
		enabled: true,
		pin_playlists: false,
		transcode_format: null,
		transcode_bitrate: null,
		last_sync_at: null,
		server_type: null,
		server_version: null,
		libraries: [],
		...extra
	};
}

/** Polls `fn` in the page until it returns a truthy value; bounded in time. */
export async function waitInPage(page, fn, arg, timeout = DEADLINE) {
	await page.waitForFunction(fn, arg, { timeout, polling: 20 });
}

/**
 * Loads the start page, waits for the frame, then keeps every toast shown from now on in
 * window.__kvToasts (a toast goes after 2.5 s; the list keeps it for the test).
 */
export async function openFrameRecordingToasts(page, url) {
	await page.goto(url + '/');
	await waitInPage(page, () => document.getElementById('demarrage') === null && !!document.querySelector('[data-frame]'));
	await page.evaluate(() => {
		window.__kvToasts = [];
		window.__kvAutomation.toasts.subscribe((list) => {
			for (const t of list) if (!window.__kvToasts.some((s) => s.id === t.id)) window.__kvToasts.push(t);
		});
	});
}
