// Media-server sources and network players in Debian's chromium with a fake shell: the source
// switcher and what a choice changes, the profile switch, keep offline from the three menus,
// the server events, the source badges of the home page and the album head; a network device
// chosen while playing and handed back, the devices' events, and the "Réseau" pill with its rows.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { DEFAULT_PROFILE, firstStartFixtures, serverFixture, useHarness, waitInPage } from './harness.mjs';
import { playingFixtures, startPlaying } from './playing.mjs';

const harness = useHarness();

const server = serverFixture;
const library = (id, name, serverId, extra = {}) => ({
	id,
	profil_id: 1,
	name,
	description: null,
	total_tracks: 10,
	total_albums: 2,
	total_artists: 1,
	is_default: false,
	server_id: serverId,
	server_name: serverId === null ? null : 'Maison',
	...extra
});
const LIBRARIES = [library(1, 'Disque', null, { is_default: true }), library(2, 'Maison musique', 3, { total_tracks: 7 })];
const ANA = { ...DEFAULT_PROFILE, id: 2, name: 'Ana', role: 'User' };

const UPNP = { id: 'uuid:r1', name: 'Salon', kind: 'upnp', manufacturer: 'WiiM', model: 'Pro', ip: '10.0.0.2' };
const DEVICES = [{ name: 'alsa_output.usb', displayName: 'USB DAC', isDefault: true, isSelected: true, sampleRates: [44_100], sampleFormats: ['16-bit'], maxChannels: 2 }];

/** A started page in French at `path`, the start-up's server calls answered. */
async function started({ settings = {}, fixtures = {}, path = '/' } = {}) {
	const opened = await harness.open({
		fixtures: firstStartFixtures({
			get_all_settings: { value: { language: 'fr', ...settings } },
			get_libraries: { value: LIBRARIES },
			get_servers: { value: [server(3, 'Maison')] },
			servers_check: { value: [[3, true]] },
			...fixtures
		})
	});
	await opened.page.goto(harness.url + path);
	await waitInPage(opened.page, () => window.__kvFake.log.some((e) => e.name === 'offline_list' && e.outcome !== 'pending'));
	return opened;
}

const named = async (opened, name) => (await opened.callLog()).filter((e) => e.name === name);
const texts = (page, selector) => page.$$eval(selector, (els) => els.map((e) => e.textContent.trim()));
const toastTexts = (page) => texts(page, '[data-toast]');
const sourceWrites = async (opened) => (await named(opened, 'set_setting')).filter((e) => e.args.key === 'current_source').map((e) => e.args.value);

describe('source switcher', () => {
	it('lists this computer, the enabled server and all; Escape and the current entry close; a choice writes the source and goes home', async () => {
		const opened = await started({
			settings: { current_source: 'all' },
			fixtures: { get_servers: { value: [server(3, 'Maison'), server(4, 'Éteint', { enabled: false })] } },
			path: '/playlists'
		});
		const { page } = opened;
		await page.waitForSelector('[data-source-switcher="all"]');
		assert.equal(await page.textContent('[data-source-current]'), 'Toutes les sources');
		await page.click('[data-source-switcher]');
		assert.deepEqual(await page.$$eval('[data-source-entry]', (els) => els.map((e) => e.dataset.sourceEntry)), ['0', '3', 'all']);
		assert.deepEqual(await texts(page, '[data-source-detail]'), ['1 bibliothèque · 10 titres', '1 bibliothèque · 7 titres', '17 titres']);
		assert.equal(await page.getAttribute('[data-source-entry="3"] [data-online-dot]', 'title'), 'Serveur connecté');
		assert.equal(await page.getAttribute('[data-source-entry="all"]', 'data-current'), 'true');
		assert.equal(await page.$$eval('[data-source-separator]', (els) => els.length), 2);
		assert.ok(await page.$('[data-source-add]'));
		const list = await page.$eval('[data-source-list]', (e) => e.getBoundingClientRect().width);
		assert.ok(list >= 300, `list width ${list}`);

		await page.keyboard.press('Escape');
		await page.waitForSelector('[data-source-list]', { state: 'detached' });
		await page.click('[data-source-switcher]');
		await page.click('[data-source-entry="all"]');
		await page.waitForSelector('[data-source-list]', { state: 'detached' });
		assert.deepEqual(await sourceWrites(opened), []);

		await page.click('[data-source-switcher]');
		await page.click('[data-source-entry="3"]');
		await page.waitForSelector('[data-source-switcher="3"]');
		await waitInPage(page, () => location.pathname === '/');
		assert.deepEqual(await sourceWrites(opened), ['3']);
		// Only the server's library is visible and selected; the lists follow the filter.
		const frame = await page.evaluate(() => {
			let v;
			window.__kvAutomation.frame.frameLibrary.subscribe((x) => (v = x))();
			return v;
		});
		assert.deepEqual([frame.count, frame.selected?.id, frame.singleServerSource], [1, 2, true]);
		await waitInPage(page, () => window.__kvFake.log.some((e) => e.name === 'get_playlists' && e.args.sourceId === 3));
	});

	it('a disabled server hides the switcher and the source falls back without rewriting the setting', async () => {
		const opened = await started({ settings: { current_source: 'all' }, fixtures: { get_servers: { value: [server(3, 'Maison', { enabled: false })] } } });
		const { page } = opened;
		await waitInPage(page, () => window.__kvFake.log.some((e) => e.name === 'get_playlists' && e.args.sourceId === null));
		assert.equal(await page.$('[data-source-switcher]'), null);
		assert.equal(await page.evaluate(() => window.__kvAutomation.tracks.settingsStore.get('current_source')), 'all');
		assert.deepEqual(await sourceWrites(opened), []);
	});

	it('opens to the right of the collapsed sidebar; another profile shows only its own servers', async () => {
		const opened = await started({
			settings: { sidebar_collapsed: 'true' },
			fixtures: {
				get_all_profiles: { value: [DEFAULT_PROFILE, ANA] },
				get_servers: { compute: `return args.profilId === 2 ? [${JSON.stringify(server(9, 'Bureau'))}] : [${JSON.stringify(server(3, 'Maison'))}];` },
				servers_check: { compute: 'return args.profilId === 2 ? [[9, false]] : [[3, true]];' },
				set_active_profile: { value: null }
			}
		});
		const { page } = opened;
		await page.waitForSelector('[data-source-switcher="0"]');
		assert.equal(await page.$('[data-source-current]'), null);
		await page.click('[data-source-switcher]');
		const [button, list] = await page.$$eval('[data-source-switcher], [data-source-list]', (els) => els.map((e) => e.getBoundingClientRect()));
		assert.ok(list.left >= button.right, 'to the right of the button');
		assert.equal(Math.round(list.width), 300);
		await page.keyboard.press('Escape');

		await page.click('[data-profile-menu-button]');
		await page.click('[data-change-profile]');
		await page.click('[data-profile-tile="2"] [data-choose-profile]');
		await waitInPage(page, () => window.__kvFake.log.some((e) => e.name === 'servers_check' && e.args.profilId === 2 && e.outcome === 'ok'));
		await page.click('[data-source-switcher]');
		assert.deepEqual(await page.$$eval('[data-source-entry]', (els) => els.map((e) => e.dataset.sourceEntry)), ['0', '9', 'all']);
		assert.equal(await page.getAttribute('[data-source-entry="9"] [data-online-dot]', 'data-online-dot'), 'offline');
		assert.equal(await page.textContent('[data-source-entry="9"] [data-source-detail]'), 'Injoignable');
	});
});

describe('server tracks and events', () => {
	it('keeps tracks offline from the row, album and playlist menus, and the row follows the copy', async () => {
		const kept = { path: 'remote://3/a', server_id: 3, ready: true, size: 10 };
		const opened = await started({
			fixtures: {
				offline_list: { compute: 'return window.__kvOffline ?? [];' },
				offline_add: { compute: 'return args.paths.length;' },
				offline_remove: { value: null },
				can_write_tags: { value: false },
				get_playlists: { value: [{ id: 8, profil_id: 1, name: 'Du serveur', description: null, color: '#22c55e', icon: 'lucide:music', track_count: 2, position: 0, pinned: true, is_smart: false, is_mix: false, server_id: 3, source_id: 3, created_at: '2026-01-01 10:00:00', updated_at: null }] },
				get_playlist_tracks_view: { value: [{ id: 'a', path: 'remote://3/a', title: 'A' }, { id: 'b', path: 'remote://3/b', title: 'B' }, { id: 'l', path: '/m/l.flac', title: 'L' }] }
			}
		});
		const { page } = opened;
		await page.evaluate(() => {
			const row = (id, path) => ({ id, path, title: `Morceau ${id}`, artist: 'Artiste', duration: 60 });
			window.__kvAutomation.mount('TrackTable', { libraryId: 2, rows: [row('a', 'remote://3/a'), row('l', '/m/l.flac')], columns: ['index', 'title'], density: 'detailed' });
		});
		const rowEntry = async (id) => {
			await page.click(`[data-track-row="${id}"] [data-row-title]`, { button: 'right' });
			const entry = await page.$('[data-row-menu] [data-menu-entry="offline"]');
			const text = entry ? (await entry.textContent()).trim() : null;
			return { entry, text };
		};
		const local = await rowEntry('l');
		assert.equal(local.text, null, 'no offline entry for a local track');
		await page.keyboard.press('Escape');
		await page.mouse.click(3, 3);
		const remote = await rowEntry('a');
		assert.equal(remote.text, 'Garder hors ligne');
		await remote.entry.click();
		await waitInPage(page, () => [...document.querySelectorAll('[data-toast]')].some((t) => t.textContent.includes('Morceau a')));
		assert.deepEqual((await named(opened, 'offline_add')).map((e) => e.args), [{ paths: ['remote://3/a'] }]);

		// The copy completes: the badge shows it and the menu offers to drop it.
		await page.waitForSelector('[data-track-row="a"] [data-source-badge="streamed"]');
		await page.evaluate((item) => (window.__kvOffline = [item]), kept);
		await page.evaluate(() => window.__kvFake.emit('offline-changed', null));
		await page.waitForSelector('[data-track-row="a"] [data-source-badge="kept"]');
		assert.equal(await page.getAttribute('[data-track-row="a"] [data-source-badge]', 'title'), 'Disponible hors ligne');
		const again = await rowEntry('a');
		assert.equal(again.text, 'Ne plus garder hors ligne');
		await again.entry.click();
		await waitInPage(page, () => window.__kvFake.log.some((e) => e.name === 'offline_remove'));
		assert.deepEqual((await named(opened, 'offline_remove')).map((e) => e.args), [{ paths: ['remote://3/a'] }]);

		// An album of the server library: its remote tracks, and how many were queued.
		await page.evaluate(() => {
			const rows = [{ id: 'a', path: 'remote://3/a' }, { id: 'b', path: 'remote://3/b' }];
			const close = window.__kvAutomation.mount('CollectionMenu', {
				type: 'album', albumId: 'al1', title: 'Album', libraryId: 2, x: 200, y: 200,
				loadTracks: async () => rows, onclose: () => close()
			});
		});
		await page.click('[data-menu-entry="offline"]');
		await waitInPage(page, () => [...document.querySelectorAll('[data-toast]')].some((t) => t.textContent.includes('2 morceaux à télécharger')));
		// The server playlist of the sidebar: its tracks read, the local one left out.
		await page.click('[data-playlist-entry="playlist:8"]', { button: 'right' });
		await page.click('[data-playlist-menu] [data-menu-entry="offline"]');
		await waitInPage(page, () => window.__kvFake.log.filter((e) => e.name === 'offline_add').length === 3);
		assert.deepEqual((await named(opened, 'get_playlist_tracks_view')).map((e) => e.args), [{ playlistId: 8 }]);
		assert.deepEqual((await named(opened, 'offline_add')).map((e) => e.args.paths), [['remote://3/a'], ['remote://3/a', 'remote://3/b'], ['remote://3/a', 'remote://3/b']]);
	});

	it('toasts a server play error, and an import of a server library reloads likes and playlists', async () => {
		const opened = await started();
		const { page } = opened;
		await page.evaluate(() => window.__kvFake.emit('server-play-error', 'HTTP 503'));
		await waitInPage(page, () => [...document.querySelectorAll('[data-toast="error"]')].some((t) => t.textContent.includes('HTTP 503')));
		assert.ok((await toastTexts(page)).some((t) => t.startsWith('Lecture impossible depuis le serveur')));
		const count = () => page.evaluate(() => window.__kvFake.log.filter((e) => e.name === 'get_tracks_liked' || e.name === 'get_playlists').length);
		await waitInPage(page, () => window.__kvFake.log.filter((e) => e.name === 'get_playlists').every((e) => e.outcome !== 'pending'));
		const before = await count();
		await page.evaluate(() => window.__kvFake.emit('import-complete', { library_id: 1 }));
		await page.evaluate(() => window.__kvFake.emit('import-complete', { library_id: 2 }));
		await waitInPage(page, (n) => window.__kvFake.log.filter((e) => e.name === 'get_tracks_liked' || e.name === 'get_playlists').length >= n + 2, before);
		assert.equal(await count(), before + 2, 'one reload of each, for the server library only');
	});
});

describe('source badges on the home page', () => {
	it('badges the featured server track and the added server albums, the albums not within their own source', async () => {
		const opened = await started({ fixtures: { offline_list: { value: [{ path: 'remote://3/a', server_id: 3, ready: true, size: 10 }] } } });
		const { page } = opened;
		const album = (id) => ({ id, title: `Album ${id}`, artist: 'Artiste', year: '2024', cover_url: null, created_at: `2026-01-0${id} 10:00:00` });
		await page.evaluate(
			([albums]) => {
				const A = window.__kvAutomation;
				A.mount('HomeAdded', { libraryId: 2, albums, server: 'Maison' });
				const featured = { source: 'recent', path: 'remote://3/a', title: 'A', artist: 'Artiste', album: 'Album', year: '', duration: 0, cover: null, recent: null };
				A.mount('HomeContinue', { featured, resume: 0, side: { upNext: [], recent: [], random: [], missing: 0 }, server: 'Maison', onadd: () => {} });
			},
			[[album(1), album(2)]]
		);
		await page.waitForSelector('[data-home-featured] [data-home-server-badge] [data-source-badge="kept"]');
		assert.equal((await texts(page, '[data-home-featured] [data-source-badge-label]'))[0], 'Maison');
		await waitInPage(page, () => document.querySelectorAll('[data-home-added-album] [data-source-badge="streamed"]').length === 2);

		// Within the server's own source the albums need no badge, and no empty circle stays.
		await page.click('[data-source-switcher]');
		await page.click('[data-source-entry="3"]');
		await waitInPage(page, () => document.querySelectorAll('[data-home-added-album] [data-source-badge]').length === 0);
		assert.deepEqual(
			await page.$$eval('[data-home-added-album] [data-home-server-badge]', (els) => els.map((e) => getComputedStyle(e).display)),
			['none', 'none']
		);
	});

	it("names the server on the album page's head", async () => {
		const head = { id: 'al1', library_id: 2, title: 'Nuage', artist: 'Artiste', artist_id: null, year: null, genre: null, cover_url: null,
			album_type: 'album', total_tracks: 1, total_duration: 60, created_at: '2026-01-01 10:00:00', max_bits: 16, max_sample_rate: 44100, notes: null };
		const { page } = await started({
			fixtures: {
				get_album: { value: head },
				get_albums: { value: [head] },
				get_library: { value: LIBRARIES[1] },
				get_library_stats: { value: { total_duration_sec: 0 } },
				get_library_pins: { value: [] },
				get_library_dirs: { value: [] },
				get_library_last_scan: { value: null },
				get_tracks_by_album: { value: [{ id: 't', path: 'remote://3/t', title: 'T', duration: 60 }] }
			}
		});
		await page.evaluate(() => window.__kvAutomation.navigate('/library/2/albums/al1'));
		await page.waitForSelector('[data-album-header="al1"] [data-album-source] [data-source-badge="streamed"]');
		assert.equal(await page.textContent('[data-album-header] [data-source-badge-label]'), 'Maison');
	});
});

describe('network players', () => {
	const PATH = '/m/rouge.flac';
	const networkFixtures = (extra = {}) => ({
		...playingFixtures(PATH),
		get_output_devices: { value: DEVICES },
		network_players_discover: { value: [UPNP] },
		// As the backend: null on success, the choice read back.
		network_player_select: { compute: 'window.__kvChosen = args.id; return null;' },
		network_player_selected: { compute: `return window.__kvChosen ? ${JSON.stringify(UPNP)} : null;` },
		set_device: { value: null },
		get_volume: { value: 35 },
		...extra
	});

	it('a device chosen while playing takes the track at its position; a local device then takes it back', async () => {
		const opened = await started({ settings: { network_players: 'true' }, fixtures: networkFixtures() });
		const { page } = opened;
		await startPlaying(page);
		await page.click('[data-output-button]');
		await page.waitForSelector(`[data-network-row="${UPNP.id}"]`);
		assert.equal((await named(opened, 'network_players_discover')).length, 1, 'the opened menu searched once');
		assert.equal(await page.textContent('[data-network-line]'), 'WiiM · Pro');
		const from = (await opened.callLog()).length;
		await page.click(`[data-network-row="${UPNP.id}"]`);
		await waitInPage(page, (f) => {
			const names = window.__kvFake.log.slice(f).map((e) => e.name);
			const select = names.indexOf('network_player_select');
			const play = names.indexOf('play_file', select);
			return select >= 0 && play > select && names.indexOf('seek_to', play) > play;
		}, from);
		assert.deepEqual((await named(opened, 'network_player_select')).map((e) => e.args), [{ id: UPNP.id }]);
		await page.waitForSelector('[data-device-pill="network"]');
		assert.equal((await page.textContent('[data-device-pill="network"]')).trim(), 'Salon');
		assert.equal(await page.getAttribute('[data-device-pill="network"]', 'title'), 'Lecteurs réseau · 10.0.0.2');
		assert.equal(await page.$('[data-pipeline-badge]'), null);

		await page.click('[data-output-button]');
		assert.equal(await page.getAttribute(`[data-network-row="${UPNP.id}"]`, 'data-active'), 'true');
		assert.equal(await page.getAttribute('[data-output-row="USB DAC"]', 'data-active'), 'false');
		const back = (await opened.callLog()).length;
		await page.click('[data-output-row="USB DAC"] [data-output-choose]');
		await waitInPage(page, (f) => window.__kvFake.log.slice(f).filter((e) => e.name === 'network_player_select').length === 1, back);
		const order = (await opened.callLog()).slice(back).map((e) => e.name).filter((n) => n === 'set_device' || n === 'network_player_select');
		assert.deepEqual(order, ['set_device', 'network_player_select']);
		assert.deepEqual((await named(opened, 'network_player_select')).at(-1).args, { id: null });
		await page.waitForSelector('[data-device-pill="network"]', { state: 'detached' });
	});

	it('a lost device and a failing one show their toasts; the failure ends the player', async () => {
		const opened = await started({ settings: { network_players: 'true' }, fixtures: networkFixtures({ network_player_selected: { value: UPNP } }) });
		const { page } = opened;
		await startPlaying(page);
		await page.evaluate(() => window.__kvFake.emit('network-player-lost', 'Salon : délai dépassé'));
		await waitInPage(page, () => [...document.querySelectorAll('[data-toast="error"]')].some((t) => t.textContent.includes('Le lecteur réseau ne répond plus')));
		assert.equal(await page.evaluate(() => window.__kvAutomation.player.player.get().status), 'playing');
		await page.evaluate(() => window.__kvFake.emit('network-player-error', '714 Illegal MIME-type'));
		await waitInPage(page, () => window.__kvAutomation.player.player.get().status === 'ended');
		assert.ok((await toastTexts(page)).some((t) => t.startsWith('Lecture impossible sur le lecteur réseau') && t.includes('714 Illegal MIME-type')));
	});

	it('the pill lists the active features; its rows toggle the settings and the DLNA server', async () => {
		const running = { running: true, url: 'http://192.168.1.20:8200/rootDesc.xml', friendly_name: 'Salon', port: 8200 };
		const stopped = { ...running, running: false, url: null };
		const opened = await started({
			settings: { network_players: 'true' },
			fixtures: {
				dlna_status: { value: running },
				dlna_stop: { value: stopped },
				set_airplay_enabled: { value: null },
				network_player_selected: { value: UPNP },
				get_output_devices: { value: DEVICES }
			}
		});
		const { page } = opened;
		await page.waitForSelector('[data-network-pill] [data-dlna-dot]');
		assert.equal(
			await page.getAttribute('[data-network-pill-button]', 'title'),
			'Lecteurs réseau UPnP/DLNA activés\nBibliothèque partagée (serveur DLNA)\u00a0: en ligne\nhttp://192.168.1.20:8200/rootDesc.xml'
		);
		await page.click('[data-network-pill-button]');
		assert.deepEqual(await texts(page, '[data-network-menu] [data-network-status]'), [
			'Lecture sur Salon',
			'Désactivé',
			'En ligne · 192.168.1.20:8200'
		]);
		await page.click('[data-network-toggle="airplay"]');
		await waitInPage(page, () => window.__kvFake.log.some((e) => e.name === 'set_airplay_enabled' && e.outcome === 'ok'));
		assert.deepEqual((await named(opened, 'set_airplay_enabled')).map((e) => e.args), [{ enabled: true }]);
		assert.equal(await page.textContent('[data-network-toggle="airplay"] [data-network-status]'), 'Prêt\u00a0: à choisir dans Sortie audio');
		await page.focus('[data-network-toggle="dlna"]');
		await page.keyboard.press('Enter');
		await waitInPage(page, () => document.querySelector('[data-network-toggle="dlna"]')?.getAttribute('aria-checked') === 'false');
		assert.equal((await named(opened, 'dlna_stop')).length, 1);
		await page.click('[data-network-settings]');
		await waitInPage(page, () => location.pathname === '/settings/network');
		await page.waitForSelector('[data-network-menu]', { state: 'detached' });
	});
});

describe('network settings, network players group', () => {
	it('a switch stores the setting and enables the family; the output menu then searches once until asked again', async () => {
		const opened = await started({
			path: '/settings/network',
			fixtures: {
				set_network_players_enabled: { value: null },
				network_players_discover: { value: [] },
				get_output_devices: { value: DEVICES },
				dlna_get_settings: { value: { enabled: false, friendly_name: 'Salon', port: 8200 } }
			}
		});
		const { page } = opened;
		await page.click('[data-network-switch="network_players"] [data-switch]');
		await waitInPage(page, () => window.__kvFake.log.some((e) => e.name === 'set_network_players_enabled' && e.outcome === 'ok'));
		assert.deepEqual((await named(opened, 'set_network_players_enabled')).map((e) => e.args), [{ enabled: true }]);
		assert.ok((await named(opened, 'set_setting')).some((e) => e.args.key === 'network_players' && e.args.value === 'true'));
		await page.click('[data-output-button]');
		await page.waitForSelector('[data-network-none]');
		await page.click('[data-output-button]');
		await page.click('[data-output-button]');
		await page.waitForSelector('[data-network-none]');
		assert.equal((await named(opened, 'network_players_discover')).length, 1);
		await page.click('[data-network-search]');
		await waitInPage(page, () => window.__kvFake.log.filter((e) => e.name === 'network_players_discover' && e.outcome === 'ok').length === 2);
	});
});
