// The tag editor's tools in Debian's chromium with a fake shell, over the real workshop store:
// the clean dialog, the library audit, the rename dialog with its preview, confirmation and
// undo, and the batch history.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { firstStartFixtures, useHarness, waitInPage } from './harness.mjs';

const harness = useHarness();

const FILES = {
	'/m/a/01.flac': { title: 'Salt_Wind', artist: 'North Choir ft South Band', album: 'Sea', track_number: 1 },
	'/m/a/02.flac': { title: 'Low_Tide', artist: 'North Choir', album: 'Sea', track_number: 2 },
	'/m/a/03.flac': { title: '', artist: 'North Choir', album: 'Sea', track_number: 3 }
};

const READ = `const files = ${JSON.stringify(FILES)};
return args.paths.map((path) => ({ path, tags: files[path] ?? { title: path.split('/').pop() }, cover: null, readable: true, writable: true }));`;

// A tiny clean: underscores and featuring, in the backend's own order.
const CLEAN = `const out = [];
for (const [key, value] of args.values) {
	let v = value;
	if (args.rules.includes('underscores')) v = v.replace(/_/g, ' ');
	if (args.rules.includes('featuring')) v = v.replace(/\\bft\\b\\.?/gi, 'feat.');
	if (v !== value) out.push([key, v]);
}
return out;`;

// A preview naming each file "<title>.flac" in its folder: blocked without a title, unchanged
// when the name stays.
const PREVIEW = `return {
	moves: args.files.map((f) => {
		const dir = f.path.slice(0, f.path.lastIndexOf('/'));
		const name = f.tags.title ? f.tags.title + '.flac' : '';
		const to = name ? dir + '/' + name : '';
		const blocked = !name;
		return { from: f.path, to, from_name: f.path.split('/').pop(), to_name: name, unchanged: to === f.path, blocked, issues: blocked ? ['missing_fields'] : [], missing: blocked ? ['title'] : [] };
	}),
	blocked: args.files.filter((f) => !f.tags.title).length,
	unchanged: 0
};`;

async function page(fixtures = {}) {
	const opened = await harness.open({
		fixtures: firstStartFixtures({
			get_all_settings: { value: { language: 'fr' } },
			read_workshop_tracks: { compute: READ },
			clean_tags: { compute: CLEAN },
			check_pattern: { value: null },
			preview_rename: { compute: PREVIEW },
			get_library_dirs: { value: [{ id: 1, path: '/m' }] },
			...fixtures
		})
	});
	await opened.page.goto(harness.url + '/');
	await waitInPage(opened.page, () => document.getElementById('demarrage') === null && !!window.__kvAutomation?.tags?.tagTools);
	return opened;
}

/** Loads the workshop with `paths` (all files by default). */
async function load(p, paths = Object.keys(FILES)) {
	await p.evaluate(async (paths) => {
		await window.__kvAutomation.tags.tagWorkshop.load(paths, 'Sea');
	}, paths);
}

/** Opens a tool as the editor page does; callbacks land in window.__kvTool. */
async function openTool(p, name, props = {}) {
	await p.evaluate(
		([name, props]) => {
			const a = window.__kvAutomation;
			let tools;
			a.tags.tagTools.subscribe((v) => (tools = v))();
			window.__kvTool = { applied: [], undone: [], picked: [] };
			const record = (k) => (...args) => window.__kvTool[k].push(args);
			a.popinStore.open(name, tools[name], { ...props, onapplied: record('applied'), onundone: record('undone'), onpick: record('picked') }, { size: 'xl', flush: true });
		},
		[name, props]
	);
}

const text = (p, sel) => p.$eval(sel, (el) => el.textContent.replace(/\s+/g, ' ').trim());
const calls = (p, name) => p.evaluate((name) => window.__kvFake.log.filter((e) => e.name === name).map((e) => e.args), name);
const workshopFiles = (p) =>
	p.evaluate(() => {
		let s;
		window.__kvAutomation.tags.tagWorkshop.subscribe((v) => (s = v))();
		return { files: s.files.map((f) => ({ path: f.path, edits: f.edits })), undoCount: s.undoCount };
	});

describe('clean dialog', () => {
	it('proposes with the chosen rules, applies in one step that one undo removes', async () => {
		const { page: p } = await page();
		await load(p);
		await openTool(p, 'clean');
		await waitInPage(p, () => document.querySelector('[data-clean-dialog]')?.dataset.state === 'pick');
		assert.equal(await text(p, '[data-clean-message="pick"]'), 'Choisissez une règle pour voir son effet.');
		assert.deepEqual(
			await p.$$eval('[data-rule]', (els) => els.map((e) => e.textContent.replace(/\s+/g, ' ').trim())),
			['Soulignés → espaces', 'Retirer le n° en tête de titre', 'Uniformiser « feat. »', 'Espaces en trop', 'Capitales (anglais)']
		);
		assert.equal(await p.$eval('[data-clean-apply]', (b) => b.disabled), true);
		assert.deepEqual(await calls(p, 'clean_tags'), []);

		await p.click('[data-rule="featuring"]');
		await p.click('[data-rule="underscores"]');
		await waitInPage(p, () => document.querySelectorAll('[data-proposal]').length === 3);
		const sent = (await calls(p, 'clean_tags')).at(-1);
		assert.deepEqual(sent.rules, ['featuring', 'underscores']);
		// Empty values and numbers stay home; keys are path NUL field.
		assert.ok(sent.values.every(([k, v]) => v !== '' && /\u0000(title|artist|album|album_artist|genre|composer|comment)$/.test(k)));
		assert.equal(await p.$eval('[data-rule="featuring"]', (b) => b.getAttribute('aria-pressed')), 'true');
		assert.equal(await text(p, '[data-clean-footer]'), '3 valeurs seront corrigées');
		assert.equal(await text(p, '[data-proposal="artist"] [data-to]'), 'North Choir feat. South Band');

		await p.click('[data-clean-apply]');
		await waitInPage(p, () => !document.querySelector('[data-clean-dialog]'));
		assert.deepEqual(await p.evaluate(() => window.__kvTool.applied), [[3]]);
		let ws = await workshopFiles(p);
		assert.deepEqual(ws.files[0].edits, { title: 'Salt Wind', artist: 'North Choir feat. South Band' });
		assert.deepEqual(ws.files[1].edits, { title: 'Low Tide' });
		assert.equal(ws.undoCount, 1);
		await p.evaluate(() => window.__kvAutomation.tags.tagWorkshop.undo());
		ws = await workshopFiles(p);
		assert.deepEqual(
			ws.files.map((f) => f.edits),
			[{}, {}, {}]
		);
	});

	it('shows a failure in place of the list and cleans only the selection', async () => {
		const { page: p } = await page({ clean_tags: { error: 'Nettoyage : refusé' } });
		await load(p);
		await p.evaluate(() => window.__kvAutomation.tags.tagWorkshop.selectAll(['/m/a/02.flac']));
		await openTool(p, 'clean');
		await p.click('[data-rule="underscores"]');
		await waitInPage(p, () => !!document.querySelector('[data-clean-error]'));
		assert.equal(await text(p, '[data-clean-error]'), 'Nettoyage : refusé');
		assert.equal(await p.$eval('[data-clean-apply]', (b) => b.disabled), true);
		const sent = (await calls(p, 'clean_tags')).at(-1);
		assert.ok(sent.values.every(([k]) => k.startsWith('/m/a/02.flac\u0000')));
	});
});

describe('audit view', () => {
	const report = (groups, scanned = 10) => ({ audit_library: { value: { scanned, groups } } });

	it('says there is nothing to fix', async () => {
		const { page: p } = await page(report([]));
		await openTool(p, 'audit', { libraryId: 1 });
		await waitInPage(p, () => !!document.querySelector('[data-audit-all-good]'));
		assert.match(await text(p, '[data-audit-all-good]'), /^Rien à corriger Tous les morceaux ont leurs tags essentiels/);
		assert.equal(await text(p, '[data-audit-line]'), '0 / 10 morceaux concernés');
		assert.deepEqual(await calls(p, 'audit_library'), [{ libraryId: 1 }]);
	});

	it('lists groups by severity, samples or not, and hands a picked group over', async () => {
		const { page: p } = await page(
			report([
				{ kind: 'missing_cover', severity: 'incomplete', count: 2, samples: [], paths: ['/m/1', '/m/2'] },
				{ kind: 'missing_title', severity: 'essential', count: 3, samples: ['A — x', 'B — y'], paths: ['/m/1', '/m/3', '/m/4'] },
				{ kind: 'not_writable', severity: 'blocked', count: 1, samples: ['w.wav'], paths: ['/m/w.wav'] }
			])
		);
		await openTool(p, 'audit', { libraryId: 1 });
		await waitInPage(p, () => document.querySelectorAll('[data-audit-group]').length === 3);
		assert.deepEqual(await p.$$eval('[data-audit-section]', (els) => els.map((e) => e.dataset.auditSection)), ['essential', 'incomplete', 'blocked']);
		assert.equal(await text(p, '[data-audit-section="essential"] h3'), 'Introuvables');
		assert.equal(await text(p, '[data-audit-group="missing_title"] [data-audit-samples]'), 'A — x · B — y…');
		assert.equal(await text(p, '[data-audit-group="missing_cover"]'), 'Sans pochette … 2');
		assert.equal(await text(p, '[data-audit-line]'), '5 / 10 morceaux concernés');
		await p.click('[data-audit-group="not_writable"]');
		assert.deepEqual(await p.evaluate(() => window.__kvTool.picked), [
			[{ kind: 'not_writable', severity: 'blocked', count: 1, samples: ['w.wav'], paths: ['/m/w.wav'] }, 'Format non réinscriptible']
		]);
	});
});

describe('rename dialog', () => {
	const applied = {
		order_moves: { compute: 'return [...args.moves].reverse();' },
		apply_rename: {
			compute: `return { batch_id: 'b12', moved: args.moves.slice(0, 1), succeeded: 1, failed: args.moves.slice(1).map(([from]) => ({ path: from, message: 'Déplacement : refusé' })) };`
		},
		undo_batch: { compute: `return { moved: [['/m/a/Low Tide.flac', '/m/a/02.flac']], succeeded: 1, failed: [] };` }
	};

	it('ticks moves, asks to confirm, shows the outcome and undoes it', async () => {
		const { page: p } = await page(applied);
		await load(p);
		await openTool(p, 'rename', { libraryId: 1 });
		await waitInPage(p, () => document.querySelectorAll('[data-move]').length === 3);
		assert.equal((await calls(p, 'check_pattern')).length, 1);
		assert.equal((await calls(p, 'preview_rename')).length, 1);
		assert.equal(await p.$eval('[data-preset="track_title"]', (b) => b.getAttribute('aria-pressed')), 'true');
		assert.deepEqual(await p.$$eval('[data-move]', (els) => els.map((e) => e.dataset.moveState)), ['chosen', 'chosen', 'blocked']);
		assert.equal(await text(p, '[data-move="/m/a/03.flac"] [data-move-issue]'), 'Champs vides: titre');
		assert.equal(await text(p, '[data-rename-footer]'), '2 seront renommés · 1 bloqué');
		assert.equal(await p.$eval('[data-rename-tick-all]', (b) => b.dataset.renameTickAll), 'all');

		await p.click('[data-move="/m/a/01.flac"] [data-move-tick]');
		assert.equal(await p.$eval('[data-rename-tick-all]', (b) => b.dataset.renameTickAll), 'some');
		assert.equal(await text(p, '[data-rename-footer]'), '1 / 2 sera renommé · 1 bloqué');
		await p.click('[data-rename-tick-all]');
		assert.equal(await p.$eval('[data-rename-tick-all]', (b) => b.dataset.renameTickAll), 'all');
		await p.click('[data-rename-tick-all]');
		assert.equal(await p.$eval('[data-rename-tick-all]', (b) => b.dataset.renameTickAll), 'none');
		assert.equal(await p.$eval('[data-rename-apply]', (b) => b.disabled), true);
		await p.click('[data-rename-tick-all]');

		await p.click('[data-rename-apply]');
		assert.equal(await text(p, '[data-rename-confirm] span'), '2 fichiers vont être renommés sur le disque. Continuer ?');
		assert.equal(await p.$eval('[data-rename-apply]', (b) => b.disabled), true);
		await p.click('[data-rename-confirm-cancel]');
		assert.equal(await p.$('[data-rename-confirm]'), null);
		await p.click('[data-rename-apply]');
		await p.click('[data-rename-confirm-yes]');
		await waitInPage(p, () => !!document.querySelector('[data-rename-outcome]'));
		assert.deepEqual((await calls(p, 'order_moves'))[0], {
			moves: [
				['/m/a/01.flac', '/m/a/Salt_Wind.flac'],
				['/m/a/02.flac', '/m/a/Low_Tide.flac']
			]
		});
		const apply = (await calls(p, 'apply_rename'))[0];
		assert.deepEqual(apply, {
			libraryId: 1,
			pattern: '{track:02} - {title}.{ext}',
			restructure: false,
			moves: [
				['/m/a/02.flac', '/m/a/Low_Tide.flac'],
				['/m/a/01.flac', '/m/a/Salt_Wind.flac']
			],
			options: { satellites: true, cleanup_empty: true, roots: [] }
		});
		assert.equal(await p.$eval('[data-rename-outcome]', (e) => e.dataset.renameOutcome), 'amber');
		assert.equal(await text(p, '[data-outcome-text]'), '1 fichier renommé · 1 échec');
		assert.equal(await text(p, '[data-outcome-failures] li'), '01.flac — Déplacement : refusé');
		assert.deepEqual(await p.evaluate(() => window.__kvTool.applied), [[[['/m/a/02.flac', '/m/a/Low_Tide.flac']]]]);
		assert.equal(await text(p, '[data-rename-apply]'), '');

		const previews = (await calls(p, 'preview_rename')).length;
		await p.click('[data-rename-undo]');
		await waitInPage(p, () => !document.querySelector('[data-rename-outcome]'));
		assert.deepEqual((await calls(p, 'undo_batch'))[0], { batchId: 'b12' });
		assert.deepEqual((await p.evaluate(() => window.__kvTool.applied))[1], [[['/m/a/Low Tide.flac', '/m/a/02.flac']]]);
		await waitInPage(p, (n) => window.__kvFake.log.filter((e) => e.name === 'preview_rename').length > n, previews);
		assert.equal(await text(p, '[data-rename-apply]'), 'Renommer');
	});

	it('inserts fields at the caret, highlights presets and stores previewed patterns', async () => {
		const { page: p } = await page();
		await load(p);
		await openTool(p, 'rename', { libraryId: 1 });
		await waitInPage(p, () => document.querySelectorAll('[data-move]').length === 3);
		await p.fill('[data-rename-pattern]', '{title}.{ext}');
		await p.$eval('[data-rename-pattern]', (el) => el.setSelectionRange(0, 0));
		await p.click('[data-field="track"]');
		assert.equal(await p.inputValue('[data-rename-pattern]'), '{track}{title}.{ext}');
		assert.deepEqual(await p.$eval('[data-rename-pattern]', (el) => [document.activeElement === el, el.selectionStart]), [true, 7]);
		await p.$eval('[data-rename-pattern]', (el) => el.setSelectionRange(7, 14));
		await p.click('[data-field="artist"]');
		assert.equal(await p.inputValue('[data-rename-pattern]'), '{track}{artist}.{ext}');
		assert.equal(await p.$$eval('[data-preset][aria-pressed="true"]', (els) => els.length), 0);
		await waitInPage(p, () => localStorage.getItem('kalvestra:rename-pattern') === '{track}{artist}.{ext}');

		await p.click('[data-preset="artist_title"]');
		assert.equal(await p.inputValue('[data-rename-pattern]'), '{artist} - {title}.{ext}');
		assert.equal(await p.$eval('[data-preset="artist_title"]', (b) => b.getAttribute('aria-pressed')), 'true');

		await p.click('[data-rename-mode="tree"]');
		assert.equal(await p.inputValue('[data-rename-pattern]'), '{albumartist|artist}/{album}/{track:02} - {title}.{ext}');
		assert.equal(await p.$eval('[data-preset="tree_artist_album"]', (b) => b.getAttribute('aria-pressed')), 'true');
		await waitInPage(p, () => window.__kvFake.log.filter((e) => e.name === 'preview_rename').some((e) => e.args.restructure));
		const last = (await calls(p, 'preview_rename')).at(-1);
		assert.equal(last.libraryRoot, '/m');
		assert.equal(Object.keys(last.files[0].tags).length, 12);
	});

	it('asks for a destination, and shows a pattern error without storing it', async () => {
		// Any other pattern is valid: the dialog's first one may be checked before the typing lands.
		const { page: p } = await page({ get_library_dirs: { value: [] }, check_pattern: { compute: `if (args.pattern === '{nope}') throw 'Champ inconnu : « nope ».'; return null;` } });
		await load(p);
		await openTool(p, 'rename', { libraryId: 1 });
		await p.fill('[data-rename-pattern]', '{nope}');
		await waitInPage(p, () => !!document.querySelector('[data-rename-error]'));
		assert.equal(await text(p, '[data-rename-error]'), 'Champ inconnu : « nope ».');
		assert.equal(await p.$('[data-move]'), null);
		assert.notEqual(await p.evaluate(() => localStorage.getItem('kalvestra:rename-pattern')), '{nope}');
		await p.click('[data-rename-mode="tree"]');
		await waitInPage(p, () => document.querySelector('[data-rename-error]')?.textContent.includes('destination'));
		assert.equal(await text(p, '[data-rename-error]'), 'Choisissez un dossier de destination.');
	});
});

describe('history dialog', () => {
	const entry = (id, kind, extra = {}) => ({ id, kind, pattern: kind === 'tags' ? null : '{title}.{ext}', created_at: '2026-03-04 05:06:07', total: 2, succeeded: 2, failed: 0, undone_at: null, ...extra });
	const JOURNAL = [entry('3', 'tags'), entry('2', 'restructure', { succeeded: 0, failed: 2 }), entry('1', 'rename', { undone_at: '2026-03-05 00:00:00' })];

	it('confirms an undo, reports it in a banner and reloads', async () => {
		const { page: p } = await page({
			list_batch_journal: { sequence: [{ value: JOURNAL }, { value: [{ ...JOURNAL[0], undone_at: '2026-03-06 00:00:00' }, ...JOURNAL.slice(1)] }] },
			undo_batch: { value: { moved: [], succeeded: 2, failed: [] } }
		});
		await openTool(p, 'history');
		await waitInPage(p, () => document.querySelectorAll('[data-batch]').length === 3);
		assert.deepEqual(await calls(p, 'list_batch_journal'), [{ limit: 50 }]);
		assert.match(await text(p, '[data-batch="3"] [data-batch-title]'), /^Écriture des tags · /);
		assert.equal(await text(p, '[data-batch="3"] [data-batch-pattern]'), '—');
		assert.equal(await p.$eval('[data-batch="2"] [data-batch-undo]', (b) => b.disabled), true);
		assert.equal(await text(p, '[data-batch="1"] [data-batch-undone]'), 'annulé');
		assert.match(await text(p, '[data-batch="2"] [data-batch-title]'), /^Réorganisation · /);

		await p.click('[data-batch="3"] [data-batch-undo]');
		await p.click('[data-batch="3"] [data-batch-cancel]');
		assert.equal(await p.$('[data-batch="3"] [data-batch-confirm]'), null);
		await p.click('[data-batch="3"] [data-batch-undo]');
		await p.click('[data-batch="3"] [data-batch-confirm]');
		await waitInPage(p, () => !!document.querySelector('[data-history-banner]'));
		assert.equal(await p.$eval('[data-history-banner]', (e) => e.dataset.historyBanner), 'green');
		assert.equal(await text(p, '[data-history-banner]'), '2 fichiers remis en place');
		assert.deepEqual(await calls(p, 'undo_batch'), [{ batchId: '3' }]);
		assert.deepEqual(await p.evaluate(() => window.__kvTool.undone), [[[]]]);
		await waitInPage(p, () => !!document.querySelector('[data-batch="3"] [data-batch-undone]'));
	});

	it('turns the banner amber with the first failure, and shows an empty journal', async () => {
		const { page: p } = await page({
			list_batch_journal: { value: [entry(5, 'rename')] },
			undo_batch: { value: { moved: [['/b', '/a']], succeeded: 1, failed: [{ path: '/c', message: 'Le fichier n’est plus là.' }] } }
		});
		await openTool(p, 'history');
		await waitInPage(p, () => !!document.querySelector('[data-batch="5"]'));
		await p.click('[data-batch="5"] [data-batch-undo]');
		await p.click('[data-batch="5"] [data-batch-confirm]');
		await waitInPage(p, () => !!document.querySelector('[data-history-banner]'));
		assert.equal(await p.$eval('[data-history-banner]', (e) => e.dataset.historyBanner), 'amber');
		assert.equal(await text(p, '[data-history-banner]'), '1 fichier remis en place · 1 échec — Le fichier n’est plus là.');
		assert.deepEqual(await p.evaluate(() => window.__kvTool.undone), [[[['/b', '/a']]]]);

		const { page: q } = await page({ list_batch_journal: { value: [] } });
		await openTool(q, 'history');
		await waitInPage(q, () => !!document.querySelector('[data-history-empty]'));
		assert.equal(await text(q, '[data-history-empty]'), 'Aucun lot enregistré.');
	});
});
