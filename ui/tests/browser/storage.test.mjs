// The storage settings page and the artist check report in Debian's chromium with a fake shell:
// the report's tiles, bar, live list and rule changes; the page's busy buttons and rescan loop;
// the import preview; the typed confirmation of the reset.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { firstStartFixtures, useHarness, waitInPage } from './harness.mjs';

const harness = useHarness();

const lib = (id, name) => ({ id, name, profil_id: 1, is_default: id === 1, created_at: '2026-01-01 10:00:00', updated_at: null, server_id: null, server_name: null });

const REPORT = {
	run: { checked: 6, error: null },
	split: [
		{ name: 'North Choir & South Band', parts: ['North Choir', 'South Band'], source: 'musicbrainz' },
		{ name: 'A/B', parts: ['A', 'B'], source: 'tag' },
		{ name: 'C, D, E, F', parts: ['C', 'D', 'E', 'F'], source: 'user' }
	],
	whole: [{ name: 'Salt, Pepper', parts: [], source: 'musicbrainz' }],
	unknown: [
		{ name: 'Ham, Eggs', parts: ['Ham', 'Eggs'] },
		{ name: 'Bad, Name', parts: ['Bad', 'Name'] }
	],
	run_unknown: 2,
	images: {}
};

const RULE_SET = { compute: "if (args.name === 'Bad, Name') throw 'règle refusée'; return null;" };

/** A started page in French on the storage page, with extra fixtures. */
async function storagePage(fixtures = {}) {
	const opened = await harness.open({
		fixtures: firstStartFixtures({
			get_all_settings: { value: { language: 'fr' } },
			get_libraries: { value: [lib(1, 'Maison'), lib(2, 'Voiture')] },
			'plugin:path|resolve_directory': { value: '/home/u/.local/share/kalvestra' },
			artist_check_report: { value: REPORT },
			artist_rule_set: RULE_SET,
			...fixtures
		})
	});
	await opened.page.goto(harness.url + '/settings/storage');
	await waitInPage(opened.page, () => !!document.querySelector('[data-settings-storage]') && document.getElementById('demarrage') === null);
	return opened;
}

const row = (title) => `[data-settings-row="${title}"] [data-settings-button]`;
const named = async (opened, name) => (await opened.callLog()).filter((e) => e.name === name);
const emit = (page, event, payload) => page.evaluate(([e, p]) => window.__kvFake.emit(e, p), [event, payload]);
const release = (page, name) => page.evaluate((n) => window.__kvFake.release(n), name);
const toastText = (page) => page.$$eval('[data-toast]', (els) => els.map((e) => e.textContent.replace(/✕/g, '').replace(/\s+/g, ' ').trim()));

async function openReport(opened) {
	await opened.page.click(row('Revoir les corrections'));
	await waitInPage(opened.page, () => document.querySelectorAll('[data-split-row]').length === 3);
}

describe('artist check report', () => {
	it('shows the tiles and the three-part bar; "Tout annuler" undoes the three splits in order; "Séparer à nouveau" redoes one', async () => {
		const opened = await storagePage();
		const { page } = opened;
		await openReport(opened);
		assert.equal(await page.textContent('[data-check-title]'), '6 noms vérifiés');
		assert.deepEqual(await page.$$eval('[data-check-tile]', (els) => els.map((e) => [e.dataset.checkTile, e.dataset.count])), [
			['split', '3'],
			['whole', '1'],
			['unknown', '2']
		]);
		assert.deepEqual(await page.$$eval('[data-bar-part]', (els) => els.map((e) => e.style.flexGrow)), ['3', '1', '2']);
		assert.deepEqual(await page.$$eval('[data-rule-source]', (els) => els.map((e) => e.textContent)), ['MusicBrainz', 'tag du fichier', 'votre choix']);
		assert.equal(await page.$eval('[data-split-row="C, D, E, F"] [data-avatars-more]', (e) => e.textContent), '+2');

		await page.click('[data-undo-all]');
		await waitInPage(page, () => document.querySelectorAll('[data-split-row][data-undone="true"]').length === 3);
		assert.deepEqual(
			(await named(opened, 'artist_rule_set')).map((e) => e.args),
			REPORT.split.map((r) => ({ name: r.name, decision: 'whole', parts: [] }))
		);
		assert.equal(await page.textContent('[data-split-row="A/B"] [data-split-parts]'), 'Gardé en un seul artiste');
		assert.equal(await page.$('[data-undo-all]'), null);

		await page.click('[data-split-row="A/B"] [data-redo]');
		await waitInPage(page, () => document.querySelector('[data-split-row="A/B"]').dataset.undone === 'false');
		assert.deepEqual((await named(opened, 'artist_rule_set')).at(-1).args, { name: 'A/B', decision: 'split', parts: ['A', 'B'] });
		assert.equal(await page.textContent('[data-split-row="A/B"] [data-split-parts]'), 'A + B');
	});

	it('decides a pending name and "Changer" flips it; a failed change shows its text and keeps earlier decisions', async () => {
		const opened = await storagePage();
		const { page } = opened;
		await openReport(opened);
		const card = '[data-decision-card="Ham, Eggs"]';
		await page.click(`${card} [data-split]`);
		await waitInPage(page, (c) => document.querySelector(c).dataset.decided === 'split', card);
		assert.equal(await page.textContent(`${card} [data-decision-text]`), 'Séparé en 2 artistes');
		await page.click(`${card} [data-change]`);
		await waitInPage(page, (c) => document.querySelector(c).dataset.decided === 'whole', card);
		assert.equal(await page.textContent(`${card} [data-decision-text]`), 'Gardé en un seul artiste');

		await page.click('[data-decision-card="Bad, Name"] [data-keep]');
		await waitInPage(page, () => !!document.querySelector('[data-check-error]'));
		assert.equal(await page.textContent('[data-check-error]'), 'règle refusée');
		assert.equal(await page.getAttribute(card, 'data-decided'), 'whole');
		assert.equal(await page.getAttribute('[data-decision-card="Bad, Name"]', 'data-decided'), '');
		assert.deepEqual(
			(await named(opened, 'artist_rule_set')).map((e) => [e.args.name, e.args.decision, e.args.parts]),
			[
				['Ham, Eggs', 'split', ['Ham', 'Eggs']],
				['Ham, Eggs', 'whole', []],
				['Bad, Name', 'whole', []]
			]
		);
	});

	it('shows the 40 newest non-whole live entries; "Masquer" leaves the check going and reopening shows it live', async () => {
		const opened = await storagePage({ artist_check_start: { value: null } });
		const { page } = opened;
		await page.click(row('Vérifier les artistes multiples'));
		await waitInPage(page, () => document.querySelector('[data-artist-check]')?.dataset.running === 'true');
		assert.equal(await page.textContent('[data-check-hint]'), "Les noms séparés et ceux à trancher s'affichent ici au fur et à mesure.");
		for (let i = 1; i <= 75; i++) {
			const decision = i % 3 === 0 ? 'whole' : i % 3 === 1 ? 'split' : 'unknown';
			await emit(page, 'artist-check-progress', { done: i, total: 100, name: `Nom ${i}`, decision, parts: [`P${i}`, `Q${i}`], images: {} });
		}
		await emit(page, 'artist-check-progress', { done: 75, total: 100, name: 'En cours, Maintenant' });
		await waitInPage(page, () => document.querySelectorAll('[data-live-entry]').length === 40);
		const names = await page.$$eval('[data-live-entry]', (els) => els.map((e) => e.dataset.liveEntry));
		assert.equal(names[0], 'Nom 74');
		assert.equal(names.at(-1), 'Nom 16');
		assert.ok(!names.some((n) => Number(n.split(' ')[1]) % 3 === 0));
		assert.equal(await page.textContent('[data-check-current] div'), 'En cours, Maintenant');
		assert.match(await page.textContent('[data-check-line]'), /^75 sur 100 noms/);
		assert.match(await page.textContent('[data-check-percent]'), /^75[\u00a0\u202f]%$/);

		await page.click('[data-check-close]');
		await waitInPage(page, () => !document.querySelector('[data-artist-check]'));
		assert.match(await page.textContent('[data-settings-row="Vérifier les artistes multiples"] [data-row-desc]'), /^Vérification\s:\s75 \/ 100 · En cours, Maintenant$/);
		await page.click(row('Revoir les corrections'));
		await waitInPage(page, () => document.querySelector('[data-artist-check]')?.dataset.running === 'true' && document.querySelectorAll('[data-live-entry]').length === 40);
		assert.equal((await named(opened, 'artist_check_report')).length, 0);

		await emit(page, 'artist-check-done', { run_id: 8, error: null });
		await waitInPage(page, () => document.querySelectorAll('[data-split-row]').length === 3);
		assert.deepEqual((await named(opened, 'artist_check_report')).map((e) => e.args), [{ runId: 8 }]);
	});
});

describe('storage page', () => {
	it('shows busy labels, and a two-library rescan stops after a cancelled rescan-complete', async () => {
		const opened = await storagePage({
			rescan_library: { held: true },
			fetch_all_album_covers: { held: true },
			'plugin:dialog|save': { value: '/tmp/kalvestra-test.json' },
			export_settings_and_playlists: { held: true }
		});
		const { page } = opened;
		await page.click(row('Pochettes d\'albums'));
		await waitInPage(page, () => document.querySelector('[data-settings-row="Pochettes d\'albums"] [data-settings-button]').textContent.trim() === 'En cours…');
		await page.click(row('Exporter réglages et playlists'));
		await waitInPage(page, () => document.querySelector('[data-settings-row="Exporter réglages et playlists"] [data-settings-button]').textContent.trim() === 'Export…');
		const save = (await named(opened, 'plugin:dialog|save'))[0].args.options;
		assert.match(save.defaultPath, /^kalvestra-\d{4}-\d{2}-\d{2}\.json$/);
		assert.deepEqual(save.filters, [{ name: 'Export Kalvestra', extensions: ['json'] }]);

		await page.click(row('Rescanner la bibliothèque'));
		await waitInPage(page, () => document.querySelector('[data-settings-row="Rescanner la bibliothèque"] [data-settings-button]').getAttribute('aria-busy') === 'true');
		assert.deepEqual((await named(opened, 'rescan_library')).map((e) => e.args), [{ libraryId: 1 }]);
		await emit(page, 'rescan-complete', { cancelled: true });
		await release(page, 'rescan_library');
		await waitInPage(page, () => document.querySelector('[data-settings-row="Rescanner la bibliothèque"] [data-settings-button]').getAttribute('aria-busy') === 'false');
		assert.equal((await named(opened, 'rescan_library')).length, 1);
	});

	it('the export toast counts what the backend wrote; the clean-up and repair toasts read their texts', async () => {
		const opened = await storagePage({
			'plugin:dialog|save': { value: '/tmp/kalvestra-test.json' },
			export_settings_and_playlists: { value: { settings: 12, playlists: 1, tracks: 3, liked: 0 } },
			clean_image_cache: { value: { supprimes: 0, alleges: 0, liberes: 0 } },
			repair_artist_links: { value: { links_created: 0, tracks_multi: 4, artists_created: 0, main_artist_fixed: 0 } }
		});
		const { page } = opened;
		await page.click(row('Exporter réglages et playlists'));
		await page.click(row('Nettoyer le cache des images'));
		await page.click(row('Liaisons d\'artistes'));
		await waitInPage(page, () => document.querySelectorAll('[data-toast]').length === 3);
		assert.deepEqual((await toastText(page)).sort(), [
			'Export terminé 12 réglages, 1 playlist (3 pistes), 0 titres aimés',
			"Liaisons d'artistes Tout était déjà en place, rien à reprendre",
			'Nettoyer le cache des images Rien à nettoyer'
		]);
		assert.deepEqual((await named(opened, 'export_settings_and_playlists'))[0].args, { path: '/tmp/kalvestra-test.json' });
		assert.deepEqual((await named(opened, 'repair_artist_links'))[0].args, { libraryId: null });
	});
});

const PREVIEW = {
	app_version: '0.4.3',
	exported_at: 'pas une date',
	settings: 10,
	settings_skipped: 0,
	profils_created: 0,
	playlists_created: 2,
	playlists_replaced: 0,
	playlists_skipped: 1,
	liked: 0,
	tracks_matched_by_path: 0,
	tracks_matched_by_tags: 0,
	tracks_missing: 0,
	missing_samples: []
};

describe('import preview', () => {
	it('shows no matched card without tracks; the switch turns amber and asks the preview again', async () => {
		const opened = await storagePage({
			'plugin:dialog|open': { value: '/tmp/k.json' },
			preview_import: {
				compute: `return args.options.replace_existing ? { ...${JSON.stringify(PREVIEW)}, playlists_replaced: 1, playlists_skipped: 0 } : ${JSON.stringify(PREVIEW)};`
			}
		});
		const { page } = opened;
		await page.click(row('Importer un export'));
		await waitInPage(page, () => !!document.querySelector('[data-import-preview]'));
		assert.equal(await page.textContent('[data-preview-source]'), 'Export de la version 0.4.3, du pas une date');
		assert.equal(await page.$('[data-preview-matched]'), null);
		assert.equal(await page.$('[data-preview-missing]'), null);
		assert.deepEqual(await page.$$eval('[data-preview-line]', (els) => els.map((e) => e.dataset.previewLine)), ['settings', 'playlists_created', 'playlists_skipped', 'liked']);
		assert.equal(await page.getAttribute('[data-preview-replace]', 'data-preview-replace'), 'false');
		await page.click('[data-preview-replace] button, [data-preview-replace] [role="switch"]');
		await waitInPage(page, () => !!document.querySelector('[data-preview-line="playlists_replaced"]'));
		assert.equal(await page.getAttribute('[data-preview-replace]', 'data-preview-replace'), 'true');
		assert.match(await page.getAttribute('[data-preview-replace]', 'class'), /amber/);
		assert.deepEqual(
			(await named(opened, 'preview_import')).map((e) => e.args.options.replace_existing),
			[false, true]
		);
	});

	it('shows the missing box; Escape is refused while importing; the import toast counts', async () => {
		const preview = { ...PREVIEW, tracks_matched_by_path: 5, tracks_matched_by_tags: 2, tracks_missing: 3, missing_samples: ['/old/a.flac', '/old/b.mp3'] };
		const opened = await storagePage({
			'plugin:dialog|open': { value: '/tmp/k.json' },
			preview_import: { value: preview },
			import_settings_and_playlists: { held: true }
		});
		const { page } = opened;
		await page.click(row('Importer un export'));
		await waitInPage(page, () => !!document.querySelector('[data-preview-missing]'));
		assert.equal(await page.textContent('[data-matched-count]'), '7 / 10');
		assert.ok(await page.$('[data-by-tags]'));
		assert.match(await page.textContent('[data-preview-missing]'), /3 morceaux introuvables.*\/old\/a\.flac.*\/old\/b\.mp3/s);

		await page.click('[data-import-preview] ~ [data-dialog-footer] [data-dialog-submit], [data-dialog-footer] [data-dialog-submit]');
		await waitInPage(page, () => window.__kvFake.log.some((e) => e.name === 'import_settings_and_playlists'));
		await page.keyboard.press('Escape');
		await page.click('[data-popin-backdrop]', { position: { x: 5, y: 5 } });
		assert.ok(await page.$('[data-import-preview]'));
		assert.deepEqual((await named(opened, 'import_settings_and_playlists'))[0].args, {
			path: '/tmp/k.json',
			options: { settings: true, playlists: true, liked: true, replace_existing: false }
		});
		await page.evaluate(() => window.__kvFake.release('import_settings_and_playlists'));
		await waitInPage(page, () => !document.querySelector('[data-import-preview]'));
		assert.equal((await named(opened, 'get_all_settings')).length, 2);
		assert.ok((await named(opened, 'get_all_profiles')).length >= 2);
		assert.ok((await named(opened, 'get_playlists')).length >= 1);
	});
});

describe('reset', () => {
	it('Enter works only once the exact word is typed', async () => {
		const opened = await storagePage({ reset_application: { value: null }, 'plugin:process|restart': { value: null } });
		const { page } = opened;
		await page.click(row("Réinitialiser l'application"));
		await waitInPage(page, () => !!document.getElementById('typed_confirm_input'));
		assert.equal(await page.getAttribute('#typed_confirm_input', 'placeholder'), 'SUPPRIMER');
		for (const typed of ['supprimer', ' SUPPRIMER']) {
			await page.fill('#typed_confirm_input', typed);
			assert.equal(await page.getAttribute('#typed_confirm_input', 'aria-invalid'), 'true');
			assert.equal(await page.isDisabled('[data-dialog-submit]'), true);
			await page.press('#typed_confirm_input', 'Enter');
		}
		assert.equal((await named(opened, 'reset_application')).length, 0);
		await page.fill('#typed_confirm_input', 'SUPPRIMER');
		assert.equal(await page.isDisabled('[data-dialog-submit]'), false);
		await page.press('#typed_confirm_input', 'Enter');
		await waitInPage(page, () => window.__kvFake.log.some((e) => e.name === 'plugin:process|restart'));
		assert.equal((await named(opened, 'reset_application')).length, 1);
	});
});
