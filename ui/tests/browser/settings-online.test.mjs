// The online settings page in Debian's chromium with a fake shell: the four groups and the
// podcast rows under their switch, OPML through the file dialogs, the history clearings, the
// ListenBrainz link by token, the Last.fm link by the own-key box and its poll, the two-click
// disconnection and the refused switches, and the poll cancelled when the page is left.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { DEFAULT_PROFILE, firstStartFixtures, openFrameRecordingToasts, useHarness, waitInPage } from './harness.mjs';

const harness = useHarness();

const LINKED = { user_name: 'ana b', now_playing: true, pending: 12 };
// A status the page can change: window.__status[service] once set, else `initial`.
const statusFixture = (service, initial) => ({
	compute: `const s = (window.__status ??= {}); return ${JSON.stringify(service)} in s ? s[${JSON.stringify(service)}] : ${JSON.stringify(initial)};`
});
const setStatus = (service, value) => `(window.__status ??= {})[${JSON.stringify(service)}] = ${value};`;

/** The online page in French, opened by its address, its four groups shown. */
async function onlinePage({ settings = {}, fixtures = {}, clock = false } = {}) {
	const opened = await harness.open({
		fixtures: firstStartFixtures({
			get_all_settings: { value: { language: 'fr', ...settings } },
			set_podcasts_enabled: { value: null },
			set_radios_enabled: { value: null },
			get_podcasts: { value: [] },
			get_podcast_downloads: { value: [] },
			listenbrainz_status: statusFixture('listenbrainz', null),
			lastfm_status: statusFixture('lastfm', null),
			lastfm_has_builtin_key: { value: true },
			lastfm_cancel: { value: null },
			...fixtures
		})
	});
	const { page } = opened;
	await openFrameRecordingToasts(page, harness.url);
	await page.evaluate(() => window.__kvAutomation.navigate('/settings/online'));
	await waitInPage(page, () => document.querySelectorAll('[data-settings-online] [data-settings-group]').length === 4);
	// The clock runs, and the poll's next call is brought forward by a jump.
	if (clock) await page.clock.install();
	return opened;
}

const toasts = (page) => page.evaluate(() => window.__kvToasts.map((t) => ({ type: t.type, title: t.title, message: t.message })));
const calls = async (opened, name) => (await opened.callLog()).filter((e) => e.name === name);
const answered = (page, name, count) =>
	waitInPage(page, ([n, c]) => window.__kvFake.log.filter((e) => e.name === n && e.outcome !== 'pending').length >= c, [name, count]);
const rowTitles = (page, group) =>
	page.$$eval(`[data-settings-group="${group}"] [data-settings-row]`, (els) => els.filter((e) => e.offsetParent !== null).map((e) => e.dataset.settingsRow));
const text = (page, selector) => page.$eval(selector, (e) => e.textContent.replace(/\s+/g, ' ').trim());

describe('online settings page', () => {
	it('is linked, shows its four groups in order, and the podcast rows only while podcasts are on', async () => {
		const entries = [{ size: 1_048_576 }, { size: 3_145_728 }];
		const opened = await onlinePage({ settings: { podcasts: 'true' }, fixtures: { get_podcast_downloads: { value: entries } } });
		const { page } = opened;
		assert.equal(await page.textContent('[data-section-title]'), 'Écoute en ligne');
		assert.equal(await page.getAttribute('[data-section-link="online"]', 'aria-current'), 'page');
		assert.deepEqual(await page.$$eval('[data-settings-online] [data-settings-group]', (els) => els.map((e) => e.dataset.settingsGroup)), [
			'online-podcasts',
			'online-radios',
			'online-listenbrainz',
			'online-lastfm'
		]);
		assert.deepEqual(await rowTitles(page, 'online-podcasts'), [
			'Activer les podcasts',
			'Lecture des épisodes',
			"Pays de l'annuaire",
			'Vitesse de lecture par défaut',
			'Vérifier les nouveaux épisodes',
			'Épisodes écoutés',
			'Abonnements (OPML)',
			"Effacer l'historique d'écoute",
			'Téléchargements',
			'Ce qui passe par le réseau'
		]);
		await waitInPage(page, () => document.querySelector('[data-settings-row="Téléchargements"] [data-row-desc]')?.textContent.includes('Mo'));
		assert.equal(await text(page, '[data-settings-row="Téléchargements"] [data-row-desc]'), 'Espace occupé par les épisodes téléchargés : 4,0 Mo');
		assert.deepEqual(
			await page.$$eval('[data-podcast-speed] option', (els) => els.map((e) => e.textContent.trim())),
			['0,75×', '1×', '1,25×', '1,5×', '1,75×', '2×']
		);
		// The radio rows wait for their switch.
		assert.deepEqual(await rowTitles(page, 'online-radios'), ['Activer les radios']);
		await page.click('[data-online-switch="radios"] [data-switch]');
		await waitInPage(page, () => document.querySelectorAll('[data-settings-group="online-radios"] [data-settings-row]').length === 3);

		await page.click('[data-online-switch="podcasts"] [data-switch]');
		await waitInPage(page, () => document.querySelectorAll('[data-settings-group="online-podcasts"] [data-settings-row]').length === 1);
		assert.deepEqual((await calls(opened, 'set_podcasts_enabled')).map((e) => e.args), [{ enabled: false }]);
		assert.deepEqual((await calls(opened, 'set_radios_enabled')).map((e) => e.args), [{ enabled: true }]);
	});

	it('imports OPML through the open dialog, both buttons off meanwhile, and exports through the save dialog', async () => {
		const opened = await onlinePage({
			settings: { podcasts: 'true' },
			fixtures: {
				'plugin:dialog|open': { value: '/home/u/abonnements.opml' },
				'plugin:dialog|save': { value: '/home/u/kalvestra-podcasts.opml' },
				podcast_import_opml: { held: true, value: { added: 0, existing: 0, failed: 3 } },
				podcast_export_opml: { value: 4 }
			}
		});
		const { page } = opened;
		const loadsBefore = (await calls(opened, 'get_podcasts')).length;
		await page.click('[data-opml-import] button');
		await waitInPage(page, () => window.__kvFake.log.some((e) => e.name === 'podcast_import_opml'));
		assert.equal(await page.getAttribute('[data-opml-import] button', 'aria-busy'), 'true');
		assert.ok(await page.isDisabled('[data-opml-export] button'));
		const [chooser] = await calls(opened, 'plugin:dialog|open');
		assert.deepEqual(chooser.args.options, { title: 'Importer des abonnements', multiple: false, directory: false, filters: [{ name: 'OPML', extensions: ['opml', 'xml'] }] });
		assert.deepEqual((await calls(opened, 'podcast_import_opml'))[0].args, { profilId: 1, path: '/home/u/abonnements.opml' });
		await page.evaluate(() => window.__kvFake.release('podcast_import_opml'));
		await waitInPage(page, () => window.__kvToasts.length === 1);
		assert.deepEqual(await toasts(page), [{ type: 'error', title: 'Importer des abonnements', message: '0 ajoutés, 0 déjà suivis · 3 flux injoignables' }]);
		assert.ok((await calls(opened, 'get_podcasts')).length > loadsBefore, 'the podcast store reloads');
		assert.ok(!(await page.isDisabled('[data-opml-export] button')));

		await page.click('[data-opml-export] button');
		await waitInPage(page, () => window.__kvToasts.length === 2);
		assert.deepEqual((await calls(opened, 'plugin:dialog|save'))[0].args.options, {
			title: 'Exporter les abonnements',
			defaultPath: 'kalvestra-podcasts.opml',
			filters: [{ name: 'OPML', extensions: ['opml', 'xml'] }]
		});
		assert.deepEqual((await calls(opened, 'podcast_export_opml'))[0].args, { profilId: 1, path: '/home/u/kalvestra-podcasts.opml' });
		assert.deepEqual((await toasts(page))[1], { type: 'success', title: 'Exporter les abonnements', message: '4 abonnements exportés' });
	});

	it('clears the podcast history after its confirmation; a failed radio clearing keeps its dialog open', async () => {
		const opened = await onlinePage({
			settings: { podcasts: 'true', radios: 'true' },
			fixtures: { podcast_clear_history: { value: null }, clear_radio_history: { error: 'database is locked' } }
		});
		const { page } = opened;
		await page.click('[data-podcast-clear-history] button');
		await page.waitForSelector('[data-confirm-dialog]');
		assert.equal(await text(page, '[data-confirm-dialog]'), 'Tous les épisodes redeviendront non écoutés et leur position de reprise sera oubliée.');
		await page.click('[data-dialog-submit]');
		await waitInPage(page, () => !document.querySelector('[data-confirm-dialog]') && window.__kvToasts.length === 1);
		assert.deepEqual((await calls(opened, 'podcast_clear_history')).map((e) => e.args), [{ profilId: 1 }]);
		assert.deepEqual(await toasts(page), [{ type: 'success', title: "Historique d'écoute effacé", message: undefined }]);

		await page.click('[data-radio-clear-history] button');
		await page.waitForSelector('[data-confirm-dialog]');
		await page.click('[data-dialog-submit]');
		await answered(page, 'clear_radio_history', 1);
		await waitInPage(page, () => !document.querySelector('[data-dialog-submit]')?.disabled);
		assert.ok(await page.isVisible('[data-confirm-dialog]'));
		assert.equal((await toasts(page)).length, 1);
	});
});

describe('ListenBrainz', () => {
	const fixtures = {
		listenbrainz_connect: {
			compute: `if (args.token !== 'bon-jeton') throw 'token_refused'; ${setStatus('listenbrainz', JSON.stringify(LINKED))} return 'ana b';`
		},
		listenbrainz_disconnect: { sequence: [{ error: 'database is locked' }, { value: null }] },
		listenbrainz_set_now_playing: { value: null }
	};

	it('links by a token, shows the mapped refusal, then unlinks in two clicks; a refused unlink brings the account back', async () => {
		const opened = await onlinePage({ fixtures });
		const { page } = opened;
		const field = '[data-lb-token]';
		await page.waitForSelector(field);
		assert.deepEqual(
			await page.$eval(field, (e) => [e.type, e.getAttribute('autocomplete'), e.getAttribute('name'), e.classList.contains('font-mono')]),
			['password', 'off', 'lb_token', true]
		);
		assert.ok(await page.isDisabled('[data-lb-connect]'));
		await page.fill(field, ' faux ');
		await page.press(field, 'Enter');
		await page.waitForSelector('[data-settings-group="online-listenbrainz"] [data-scrobble-error]');
		assert.equal(await text(page, '[data-scrobble-error]'), 'Jeton refusé par ListenBrainz. Recopiez-le depuis votre compte.');
		assert.equal(await page.getAttribute(field, 'aria-invalid'), 'true');
		assert.deepEqual((await calls(opened, 'listenbrainz_connect'))[0].args, { profilId: 1, token: 'faux' });
		await page.fill(field, 'bon-jeton');
		assert.equal(await page.$('[data-scrobble-error]'), null, 'typing clears the error');
		await page.click('[data-lb-connect]');
		await page.waitForSelector('[data-scrobble-linked="listenbrainz"]');
		assert.equal(await page.$(field), null, 'the token field goes');
		assert.equal(await text(page, '[data-scrobble-linked="listenbrainz"] [data-scrobble-user]'), 'Connecté en tant que ana b');
		assert.match(await text(page, '[data-scrobble-linked="listenbrainz"] [data-scrobble-line]'), /^12 écoute\(s\) en attente d'envoi · Voir mon profil$/);
		assert.deepEqual(await toasts(page), [{ type: 'success', title: 'ListenBrainz', message: 'Connecté en tant que ana b' }]);
		await page.click('[data-scrobble-linked="listenbrainz"] [data-scrobble-profile]');
		await waitInPage(page, () => window.__kvFake.log.some((e) => e.name === 'plugin:opener|open_url'));
		assert.deepEqual((await calls(opened, 'plugin:opener|open_url')).map((e) => e.args.url), ['https://listenbrainz.org/user/ana%20b']);

		// The first click asks in red, cancel returns to the normal line.
		const linked = '[data-scrobble-linked="listenbrainz"]';
		await page.click(`${linked} [data-scrobble-disconnect] button`);
		await page.waitForSelector(`${linked}[data-confirming="true"]`);
		assert.equal(await text(page, `${linked} [data-scrobble-line]`), '12 écoute(s) en attente ne seront jamais envoyées. Cliquez à nouveau pour confirmer.');
		assert.ok(await page.$eval(`${linked} [data-scrobble-line]`, (e) => e.classList.contains('text-red-600')));
		await page.click(`${linked} [data-scrobble-cancel] button`);
		await page.waitForSelector(`${linked}[data-confirming="false"]`);
		assert.match(await text(page, `${linked} [data-scrobble-line]`), /^12 écoute\(s\) en attente d'envoi/);

		// Refused: unlinked at once, then the error and the account back from a new read.
		const reads = (await calls(opened, 'listenbrainz_status')).length;
		await page.click(`${linked} [data-scrobble-disconnect] button`);
		await page.click(`${linked} [data-scrobble-disconnect] button`);
		await waitInPage(page, () => window.__kvToasts.length === 2);
		await page.waitForSelector(linked);
		assert.deepEqual((await toasts(page))[1], { type: 'error', title: 'ListenBrainz', message: 'database is locked' });
		assert.ok((await calls(opened, 'listenbrainz_status')).length > reads);

		// Accepted: the unlinked view stays.
		await page.evaluate(setStatus('listenbrainz', 'null'));
		await page.click(`${linked} [data-scrobble-disconnect] button`);
		await page.click(`${linked} [data-scrobble-disconnect] button`);
		await page.waitForSelector('[data-scrobble-unlinked="listenbrainz"]');
		await answered(page, 'listenbrainz_disconnect', 2);
		assert.deepEqual((await calls(opened, 'listenbrainz_disconnect')).map((e) => e.args), [{ profilId: 1 }, { profilId: 1 }]);
		assert.equal((await toasts(page)).length, 2);
	});

	it('a refused now-playing switch flips at once, then shows the error and the backend state', async () => {
		const opened = await onlinePage({
			fixtures: { listenbrainz_status: statusFixture('listenbrainz', { ...LINKED, pending: 0 }), listenbrainz_set_now_playing: { held: true, error: 'no such table: scrobble_accounts' } }
		});
		const { page } = opened;
		const toggle = '[data-scrobble-now-playing="listenbrainz"] [data-switch]';
		await page.waitForSelector(toggle);
		assert.match(await text(page, '[data-scrobble-linked="listenbrainz"] [data-scrobble-line]'), /^Toutes les écoutes sont envoyées/);
		assert.equal(await page.getAttribute(toggle, 'aria-checked'), 'true');
		await page.click(toggle);
		await waitInPage(page, (s) => document.querySelector(s).getAttribute('aria-checked') === 'false', toggle);
		assert.deepEqual((await calls(opened, 'listenbrainz_set_now_playing'))[0].args, { profilId: 1, on: false });
		await page.evaluate(() => window.__kvFake.release('listenbrainz_set_now_playing'));
		await waitInPage(page, (s) => document.querySelector(s).getAttribute('aria-checked') === 'true', toggle);
		assert.deepEqual(await toasts(page), [{ type: 'error', title: 'ListenBrainz', message: 'no such table: scrobble_accounts' }]);
	});
});

describe('Last.fm', () => {
	const AUTH = 'https://www.last.fm/api/auth/?api_key=k&token=t';

	it('without a built-in key: the own-key box at once, no way back, Connect only with both fields; the poll links', async () => {
		const opened = await onlinePage({
			clock: true,
			fixtures: {
				lastfm_has_builtin_key: { value: false },
				lastfm_begin: { value: AUTH },
				lastfm_finish: { compute: `if (window.__approved) { ${setStatus('lastfm', JSON.stringify({ ...LINKED, pending: 0, own_key: true }))} return 'ana b'; } return null;` }
			}
		});
		const { page } = opened;
		await page.waitForSelector('[data-lastfm-no-builtin]');
		assert.equal(await page.$('[data-lastfm-key-choice]'), null);
		assert.deepEqual(
			await page.$$eval('[data-lfm-key], [data-lfm-secret]', (els) => els.map((e) => [e.type, e.getAttribute('autocomplete')])),
			[
				['text', 'off'],
				['password', 'off']
			]
		);
		assert.ok(await page.isDisabled('[data-lastfm-connect]'));
		await page.fill('[data-lfm-key]', '  k  ');
		assert.ok(await page.isDisabled('[data-lastfm-connect]'));
		await page.fill('[data-lfm-secret]', ' s ');
		assert.ok(!(await page.isDisabled('[data-lastfm-connect]')));
		await page.press('[data-lfm-secret]', 'Enter');
		await page.waitForSelector('[data-lastfm-waiting]');
		assert.deepEqual((await calls(opened, 'lastfm_begin'))[0].args, { profilId: 1, apiKey: 'k', apiSecret: 's' });
		await waitInPage(page, () => window.__kvFake.log.some((e) => e.name === 'plugin:opener|open_url'));
		assert.deepEqual((await calls(opened, 'plugin:opener|open_url')).map((e) => e.args.url), [AUTH]);

		await page.clock.fastForward(3000);
		await answered(page, 'lastfm_finish', 1);
		assert.ok(await page.isVisible('[data-lastfm-waiting]'));
		await page.click('[data-lastfm-reopen]');
		await waitInPage(page, () => window.__kvFake.log.filter((e) => e.name === 'plugin:opener|open_url').length === 2);
		await page.evaluate(() => (window.__approved = true));
		await page.clock.fastForward(3000);
		await page.waitForSelector('[data-scrobble-linked="lastfm"]');
		const polls = (await calls(opened, 'lastfm_finish')).length;
		assert.ok(polls >= 2);
		assert.match(await text(page, '[data-scrobble-linked="lastfm"] [data-scrobble-line]'), /^Toutes les écoutes sont envoyées · avec votre clé d'API · Voir mon profil$/);
		assert.deepEqual(await toasts(page), [{ type: 'success', title: 'Last.fm', message: 'Connecté en tant que ana b' }]);
		assert.equal(await page.$('[data-lfm-key], [data-lfm-secret]'), null);
		await page.clock.fastForward(30_000);
		assert.equal((await calls(opened, 'lastfm_finish')).length, polls, 'no poll after the link');
		assert.equal((await calls(opened, 'lastfm_cancel')).length, 0);
	});

	it('with the built-in key sends empty values; a profile change and leaving the page each cancel the wait', async () => {
		const opened = await onlinePage({ clock: true, fixtures: { lastfm_begin: { value: AUTH }, lastfm_finish: { value: null }, lastfm_set_now_playing: { value: null } } });
		const { page } = opened;
		await page.waitForSelector('[data-lastfm-key-choice]');
		assert.equal(await page.$('[data-lastfm-own-box]'), null);
		await page.click('[data-lastfm-key-choice]');
		await page.waitForSelector('[data-lastfm-own-box]');
		assert.equal(await page.$('[data-lastfm-no-builtin]'), null);
		await page.click('[data-lastfm-key-choice]');
		await page.waitForSelector('[data-lastfm-own-box]', { state: 'detached' });
		await page.click('[data-lastfm-connect]');
		await page.waitForSelector('[data-lastfm-waiting]');
		assert.deepEqual((await calls(opened, 'lastfm_begin'))[0].args, { profilId: 1, apiKey: '', apiSecret: '' });
		await page.clock.fastForward(3000);
		await answered(page, 'lastfm_finish', 1);

		await page.evaluate((p) => window.__kvAutomation.profilSelector.setProfile(p), { ...DEFAULT_PROFILE, id: 2, name: 'Léa' });
		await page.waitForSelector('[data-lastfm-waiting]', { state: 'detached' });
		assert.deepEqual((await calls(opened, 'lastfm_cancel')).map((e) => e.args), [{ profilId: 1 }]);
		await waitInPage(page, () => window.__kvFake.log.some((e) => e.name === 'lastfm_status' && e.args.profilId === 2));

		await page.click('[data-lastfm-connect]');
		await page.waitForSelector('[data-lastfm-waiting]');
		assert.deepEqual((await calls(opened, 'lastfm_begin'))[1].args, { profilId: 2, apiKey: '', apiSecret: '' });
		await page.evaluate(() => window.__kvAutomation.navigate('/settings/general'));
		await page.waitForSelector('[data-settings-online]', { state: 'detached' });
		await waitInPage(page, () => window.__kvFake.log.filter((e) => e.name === 'lastfm_cancel').length === 2);
		assert.deepEqual((await calls(opened, 'lastfm_cancel')).map((e) => e.args), [{ profilId: 1 }, { profilId: 2 }]);
		const polls = (await calls(opened, 'lastfm_finish')).length;
		await page.clock.fastForward(30_000);
		assert.equal((await calls(opened, 'lastfm_finish')).length, polls, 'no poll after leaving');
	});
});
