// Media-server setup in Debian's chromium with a fake shell: the servers group of the storage
// page (lines, quality, switches, sync, folders, removal), the add-server dialog with its
// validation, probe and DLNA browser, and the slot that opens it from the source switcher.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { firstStartFixtures, serverFixture, useHarness, waitInPage } from './harness.mjs';

const harness = useHarness();

const server = (id, name, extra = {}) =>
	serverFixture(id, name, { username: 'ana', server_type: 'navidrome', server_version: '0.53.3 (abc)', ...extra });
const lib = (id, name, remote, total) => ({ id, name, remote_folder_id: remote, total_tracks: total });
const PROBE = {
	url: 'http://127.0.0.1:4040',
	name: 'Navidrome · 127.0.0.1',
	info: { kind: 'navidrome', version: '0.53.3 (abc)', open_subsonic: true, extensions: [] },
	folders: [
		{ id: '1', name: 'Musique' },
		{ id: '2', name: 'Concerts' }
	]
};
const SECRET = 'pw-Zq81!';

/** The storage page in French with the servers of `servers`. */
async function storagePage({ servers = [], fixtures = {}, settings = {} } = {}) {
	const opened = await harness.open({
		fixtures: firstStartFixtures({
			get_all_settings: { value: { language: 'fr', ...settings } },
			'plugin:path|resolve_directory': { value: '/home/u/.local/share/kalvestra' },
			get_servers: { value: servers },
			servers_check: { value: servers.map((s) => [s.id, true]) },
			...fixtures
		})
	});
	await opened.page.goto(harness.url + '/settings/storage');
	await waitInPage(opened.page, () => !!document.querySelector('[data-settings-group="servers.group"]') && document.getElementById('demarrage') === null);
	return opened;
}

const named = async (opened, name) => (await opened.callLog()).filter((e) => e.name === name);
const settled = (page, name, count = 1) =>
	waitInPage(page, ([n, c]) => window.__kvFake.log.filter((e) => e.name === n && e.outcome !== 'pending').length >= c, [name, count]);
const release = (page, name) => page.evaluate((n) => window.__kvFake.release(n), name);
const texts = (page, selector) => page.$$eval(selector, (els) => els.map((e) => e.textContent.replace(/\s+/g, ' ').trim()));
const textOf = async (page, selector) => (await page.textContent(selector)).replace(/\s+/g, ' ').trim();
const toast = (page, text) => page.waitForSelector(`[data-toast]:has-text(${JSON.stringify(text)})`);
const submit = '[data-popin] [data-dialog-submit]';

async function openAdd(page) {
	await page.click('[data-settings-row="Ajouter un serveur"] [data-settings-button]');
	await page.waitForSelector('[data-popin][data-size="lg"] [data-add-server="credentials"]');
}

describe('servers group', () => {
	it('shows each server as typed, its line, quality, sync date and chips; a disabled one keeps only its switch and removal', async () => {
		const opened = await storagePage({
			servers: [
				server(3, '<b>x</b>', { transcode_format: 'mp3', last_sync_at: '2026-03-04 09:05:00', libraries: [lib(30, 'Musique', '1', 1200)] }),
				server(4, 'Éteint', { enabled: false, kind: 'jellyfin', server_type: 'jellyfin', server_version: '10.9.1' })
			]
		});
		const { page } = opened;
		await page.waitForSelector('[data-server-block="4"]');
		assert.deepEqual(await texts(page, '[data-server-name]'), ['<b>x</b>', 'Éteint']);
		assert.equal(await page.$('[data-server-name] b'), null);
		assert.deepEqual(await texts(page, '[data-server-line]'), ['Navidrome · 0.53.3 · ana · http://127.0.0.1:4040', 'Jellyfin · 10.9.1 · ana · http://127.0.0.1:4040']);
		// "mp3" without a bit rate reads 192.
		assert.equal(await page.$eval('[data-server-block="3"] [data-settings-select]', (e) => e.selectedOptions[0].textContent), 'MP3 192 kbit/s');
		assert.match(await textOf(page, '[data-server-block="3"] [data-server-synced]'), /^Synchronisé le 4 mars 2026/);
		assert.deepEqual(await texts(page, '[data-server-block="3"] [data-server-library]'), ['Musique · 1 200']);
		assert.equal(await page.$('[data-server-block="3"] [data-online-dot="online"]') !== null, true);
		for (const part of ['[data-settings-select]', '[data-server-sync]', '[data-server-pin]', '[data-online-dot]'])
			assert.equal(await page.$(`[data-server-block="4"] ${part}`), null, part);
		assert.ok(await page.$('[data-settings-row="Résultat en double"]'));

		await page.selectOption('[data-server-block="3"] [data-settings-select]', 'raw');
		await settled(page, 'server_set_transcode');
		assert.deepEqual((await named(opened, 'server_set_transcode'))[0].args, { serverId: 3, format: null, bitrate: null });
		await page.selectOption('[data-server-block="3"] [data-settings-select]', 'mp3-320');
		await settled(page, 'server_set_transcode', 2);
		assert.deepEqual((await named(opened, 'server_set_transcode'))[1].args, { serverId: 3, format: 'mp3', bitrate: 320 });
	});

	it('without a server: the empty row and no duplicate choice; a failed switch stays flipped with its toast', async () => {
		const opened = await storagePage();
		const { page } = opened;
		await page.waitForSelector('[data-servers-empty]');
		assert.equal(await page.$('[data-settings-row="Résultat en double"]'), null);

		const other = await storagePage({ servers: [server(3, 'Maison')], fixtures: { server_set_enabled: { error: 'base verrouillée' } } });
		await other.page.click('[data-server-block="3"] [role="switch"][aria-label="Serveur activé"]');
		await toast(other.page, 'base verrouillée');
		assert.equal(await other.page.getAttribute('[data-server-block="3"]', 'data-enabled'), 'false');
	});

	it('while one server syncs every sync button is off; a busy import ends the run with its toast; the servers reload after', async () => {
		const opened = await storagePage({
			servers: [server(3, 'Maison', { libraries: [lib(30, 'A', '1', 1), lib(31, 'B', '2', 1)] }), server(4, 'Bureau', { libraries: [lib(40, 'C', '1', 1)] })],
			fixtures: { rescan_library: { by: 'libraryId', answers: { 30: { value: 0, held: true }, 31: { error: 'deja_en_cours' }, 40: { value: 0 } } } }
		});
		const { page } = opened;
		const loads = (await named(opened, 'get_servers')).length;
		await page.click('[data-server-sync="3"] button');
		await waitInPage(page, () => document.querySelectorAll('[data-server-sync] button:disabled').length === 2);
		assert.equal(await page.getAttribute('[data-server-sync="3"] button', 'aria-busy'), 'true');
		await release(page, 'rescan_library');
		await toast(page, 'Un import est déjà en cours');
		await waitInPage(page, () => document.querySelectorAll('[data-server-sync] button:disabled').length === 0);
		assert.deepEqual((await named(opened, 'rescan_library')).map((e) => e.args.libraryId), [30, 31]);
		await waitInPage(page, (n) => window.__kvFake.log.filter((e) => e.name === 'get_servers').length > n, loads);
	});

	it('the folders dialog ticks and disables bound folders and sends only the new ones', async () => {
		const opened = await storagePage({
			servers: [server(3, 'Maison', { libraries: [lib(30, 'Musique', '1', 5)] })],
			fixtures: { server_folders: { value: PROBE.folders }, server_add_libraries: { value: null } }
		});
		const { page } = opened;
		await page.click('[data-server-folders="3"] button');
		await page.waitForSelector('[data-server-folder="2"]');
		assert.equal(await textOf(page, '[data-popin] h2'), 'Dossiers de Maison');
		assert.deepEqual(await page.$eval('[data-server-folder="1"] input', (e) => [e.checked, e.disabled]), [true, true]);
		assert.equal(await textOf(page, '[data-server-folder="1"] [data-folder-added]'), 'Déjà ajouté');
		assert.equal(await page.isDisabled(submit), true);
		await page.click('[data-server-folder="2"] input');
		assert.equal(await textOf(page, submit), 'Ajouter (1)');
		await page.click(submit);
		await toast(page, '1 bibliothèque(s) ajoutée(s), synchronisation en cours');
		await page.waitForSelector('[data-popin]', { state: 'detached' });
		assert.deepEqual((await named(opened, 'server_add_libraries'))[0].args, { serverId: 3, folderIds: ['2'] });
	});

	it('in the folders dialog of a DLNA server, a folder that is already a library adds nothing', async () => {
		const opened = await storagePage({
			servers: [server(5, 'NAS', { kind: 'dlna', url: 'http://10.0.0.5:8200/desc.xml', libraries: [lib(50, 'Jazz', '64$1', 3)] })],
			fixtures: { server_browse: { value: [{ id: '64$1', name: 'Jazz', children: 4 }, { id: '64$2', name: 'Rock', children: 0 }] } }
		});
		const { page } = opened;
		await page.click('[data-server-folders="5"] button');
		await page.waitForSelector('[data-dlna-entry="64$1"]');
		assert.deepEqual((await named(opened, 'server_browse'))[0].args, { url: 'http://10.0.0.5:8200/desc.xml', objectId: '0' });
		await page.click('[data-dlna-entry="64$1"] [data-dlna-pick]');
		assert.equal(await textOf(page, submit), 'Ajouter (0)');
		assert.equal(await page.isDisabled(submit), true);
		// An entry without children has no arrow.
		assert.equal(await page.$('[data-dlna-entry="64$2"] [data-dlna-open]'), null);
	});

	it('removal waits for "SUPPRIMER"; a failure keeps it open with a toast; the name stays text', async () => {
		const opened = await storagePage({
			servers: [server(3, '<b>x</b>', { libraries: [lib(30, 'A', '1', 7), lib(31, 'B', '2', 5)] })],
			fixtures: { server_remove: { sequence: [{ error: 'base verrouillée' }, { value: null }] } }
		});
		const { page } = opened;
		await page.click('[data-server-remove="3"] button');
		await page.waitForSelector('[data-remove-server="3"]');
		assert.equal(await textOf(page, '[data-popin] h2'), 'Retirer le serveur');
		assert.equal(await textOf(page, '[data-remove-intro] strong'), '<b>x</b>');
		assert.equal(await textOf(page, '[data-remove-intro]'), 'Le serveur <b>x</b> et tout ce qui vient de lui quittent Kalvestra :');
		assert.match(await textOf(page, '[data-remove-server]'), /et 12 morceaux synchronisés/);
		for (const [typed, enabled] of [['supprimer', false], [' SUPPRIMER', false], ['SUPPRIMER', true]]) {
			await page.fill('#typed_confirm_input', typed);
			assert.equal(await page.isEnabled(submit), enabled, typed);
		}
		await page.click(submit);
		await toast(page, 'base verrouillée');
		assert.ok(await page.$('[data-remove-server="3"]'));
		await page.click(submit);
		await page.waitForSelector('[data-popin]', { state: 'detached' });
		assert.deepEqual((await named(opened, 'server_remove')).map((e) => e.args), [{ serverId: 3 }, { serverId: 3 }]);
	});
});

describe('add-server dialog', () => {
	it('validates by kind, probes, preselects, adds; then toast, close and the lists read again in order; no secret in the console', async () => {
		const opened = await storagePage({
			fixtures: {
				server_probe: { compute: `return args.url.includes('4041') ? { ...${JSON.stringify(PROBE)}, url: 'http://127.0.0.1:4041', name: 'Autre', folders: [{ id: '9', name: 'Tout' }] } : ${JSON.stringify(PROBE)};` },
				server_add: { sequence: [{ error: 'aucune bibliothèque choisie' }, { value: server(7, 'Salon') }] }
			}
		});
		const { page, consoleLines } = opened;
		await openAdd(page);
		assert.equal(await page.getAttribute('#srv_pw', 'type'), 'password');
		assert.equal(await page.getAttribute('#srv_pw', 'autocomplete'), 'off');
		await page.fill('#srv_url', 'http://127.0.0.1:4040');
		await page.fill('#srv_user', 'ana');
		await page.click(submit);
		assert.equal(await textOf(page, '[data-server-error]'), "Renseignez l'adresse et les identifiants.");
		// Jellyfin takes an empty password.
		await page.click('[data-server-kind="jellyfin"]');
		assert.equal(await page.$('[data-server-error]'), null);
		await page.press('#srv_url', 'Enter');
		await page.waitForSelector('[data-add-server="libraries"]');
		assert.deepEqual((await named(opened, 'server_probe'))[0].args, { kind: 'jellyfin', url: 'http://127.0.0.1:4040', username: 'ana', password: '' });
		await page.click('[data-popin] [data-dialog-cancel]');

		await page.click('[data-server-kind="subsonic"]');
		await page.fill('#srv_pw', SECRET);
		await page.click(submit);
		await page.waitForSelector('[data-probe-folder="2"]');
		assert.equal(await textOf(page, '[data-probe-summary]'), 'Navidrome · 0.53.3 · OpenSubsonic · http://127.0.0.1:4040');
		assert.equal(await page.inputValue('#srv_name'), 'Navidrome · 127.0.0.1');
		assert.equal(await textOf(page, submit), 'Ajouter (2)');
		await page.click('[data-probe-folder="1"] input');
		await page.click('[data-probe-folder="2"] input');
		assert.equal(await page.isDisabled(submit), true);

		// Back, another address: the folders and the name are replaced.
		await page.click('[data-popin] [data-dialog-cancel]');
		await page.fill('#srv_url', 'http://127.0.0.1:4041');
		await page.click(submit);
		await page.waitForSelector('[data-probe-folder="9"]');
		assert.deepEqual(await page.$$eval('[data-probe-folder]', (els) => els.map((e) => e.dataset.probeFolder)), ['9']);
		assert.equal(await page.inputValue('#srv_name'), 'Autre');
		await page.fill('#srv_name', '  Salon ');
		await page.click(submit);
		await page.waitForSelector('[data-server-error]:has-text("aucune bibliothèque choisie")');
		assert.ok(await page.$('[data-add-server="libraries"]'));

		const before = (await opened.callLog()).length;
		await page.press('#srv_name', 'Enter');
		await toast(page, 'Serveur «\u00a0Salon\u00a0» ajouté');
		await page.waitForSelector('[data-popin]', { state: 'detached' });
		const after = (await opened.callLog()).slice(before).map((e) => e.name).filter((n) => ['server_add', 'get_servers', 'get_libraries', 'servers_check'].includes(n));
		assert.deepEqual(after, ['server_add', 'get_servers', 'get_libraries', 'servers_check']);
		assert.deepEqual((await named(opened, 'server_add'))[1].args, {
			profilId: 1,
			kind: 'subsonic',
			url: 'http://127.0.0.1:4041',
			username: 'ana',
			password: SECRET,
			name: 'Salon',
			folderIds: ['9']
		});
		assert.deepEqual(consoleLines.filter((l) => l.includes(SECRET)), []);
	});

	it('DLNA: the search starts on the card, a found server probes at once, the browser drops a stale answer and sends the picked folders', async () => {
		const location = 'http://10.0.0.5:8200/rootDesc.xml';
		const opened = await storagePage({
			fixtures: {
				server_discover: { value: [{ id: 'uuid:nas', name: 'NAS', model: 'MiniDLNA', location }] },
				server_probe: { value: { url: location, name: 'NAS', info: { kind: null, version: null, open_subsonic: false }, folders: [] } },
				server_browse: {
					by: 'objectId',
					answers: {
						0: { value: [{ id: '1', name: 'Musique', children: 2 }] },
						1: { value: [{ id: '1$7', name: 'Jazz', children: null }], held: true }
					}
				},
				server_add: { value: server(8, 'NAS', { kind: 'dlna' }) }
			}
		});
		const { page } = opened;
		await openAdd(page);
		await page.click('[data-server-kind="dlna"]');
		await page.waitForSelector('[data-dlna-server="uuid:nas"]');
		assert.equal(await textOf(page, '[data-dlna-server="uuid:nas"]'), 'NAS MiniDLNA · 10.0.0.5:8200');
		await page.click('[data-dlna-server="uuid:nas"]');
		await page.waitForSelector('[data-dlna-entry="1"]');
		assert.deepEqual((await named(opened, 'server_probe'))[0].args, { kind: 'dlna', url: location, username: '', password: '' });
		assert.equal(await textOf(page, '[data-probe-summary]'), location);
		assert.equal(await textOf(page, submit), 'Ajouter (0)');

		await page.click('[data-dlna-open][aria-label="Ouvrir Musique"]');
		await page.waitForSelector('[data-dlna-loading]');
		await page.click('[data-dlna-crumb="0"]');
		await page.waitForSelector('[data-dlna-entry="1"]');
		await release(page, 'server_browse');
		await settled(page, 'server_browse', 3);
		assert.deepEqual(await page.$$eval('[data-dlna-entry]', (els) => els.map((e) => e.dataset.dlnaEntry)), ['1']);

		await page.click('[data-dlna-entry="1"] [data-dlna-pick]');
		assert.deepEqual(await texts(page, '[data-dlna-chip]'), ['Musique']);
		await page.click(submit);
		await page.waitForSelector('[data-popin]', { state: 'detached' });
		assert.deepEqual((await named(opened, 'server_add'))[0].args.folderIds, ['1']);
	});

	it('opens from the source switcher once a server exists', async () => {
		const opened = await harness.open({
			fixtures: firstStartFixtures({ get_all_settings: { value: { language: 'fr' } }, get_servers: { value: [server(3, 'Maison')] }, servers_check: { value: [[3, true]] } })
		});
		const { page } = opened;
		await page.goto(harness.url + '/');
		await page.click('[data-source-switcher]');
		await page.click('[data-source-add]');
		await page.waitForSelector('[data-popin][data-size="lg"] [data-add-server="credentials"]');
	});
});
