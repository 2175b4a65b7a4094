import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import {
	checkFamilies,
	checkFrenchTypography,
	checkGlossaryMarkup,
	checkPlaceholders,
	checkPlainText,
	checkUntranslated,
	compareKeys,
	familyKeys,
	flatten,
	scanKeyUses
} from './check';
import { parseKeyList } from '../../../scripts/make-i18n-manifest.mjs';

const map = (entries: Record<string, string>) => new Map(Object.entries(entries));

describe('flatten', () => {
	it('joins paths with dots and reports leaves that are not texts', () => {
		const problems: string[] = [];
		const tree = { a: { b: 'x', c: { d: 'y' } }, e: 3, f: ['z'] } as never;
		expect([...flatten(tree, problems)]).toEqual([
			['a.b', 'x'],
			['a.c.d', 'y']
		]);
		expect(problems).toEqual(['e: neither a text nor a branch', 'f: neither a text nor a branch']);
	});
});

describe('scanKeyUses', () => {
	const source = [
		"const a = $t('nav.home');",
		'<p>{$t("nav.open")} {t(\'nav.library\', { n })}</p>',
		"label: i18nKey('library.tracks'),",
		"plural(count(x, y), 'home.track_one', 'home.tracks_n')",
		"pluralAboveOne(n,\n 'tags.one', 'tags.many')",
		't(`glossary.${id}.name`)',
		't(`app.name`)',
		"format('not.a.key'); at('no.key'); obj.t('no.key2')",
		"// t('in.comment')",
		"/* $t('in.block') */ <!-- {$t('in.html')} -->",
		't(dynamic)',
		"t('bad.' + part)",
		'plural(n, one, many)',
		"const table = [{ label: 'settings.accent_green' }, { label: \"app.tagline\" }, 'not.known'];"
	].join('\n');
	const uses = scanKeyUses([{ path: 'x.svelte', source }], new Set(['settings.accent_green', 'app.tagline']));

	it('finds literal keys of t, $t, i18nKey, the plural helpers and known keys in tables', () => {
		expect([...uses.literal.keys()].sort()).toEqual(
			[
				'app.name',
				'app.tagline',
				'home.track_one',
				'home.tracks_n',
				'library.tracks',
				'nav.home',
				'nav.library',
				'nav.open',
				'settings.accent_green',
				'tags.many',
				'tags.one'
			].sort()
		);
	});

	it('finds run-time templates', () => expect([...uses.templates.keys()]).toEqual(['glossary.*.name']));

	it('reports keys it cannot read', () => {
		expect(uses.problems).toHaveLength(2);
		expect(uses.problems[0]).toMatch(/concatenation/);
		expect(uses.problems[1]).toMatch(/plural must be string literals/);
	});
});

describe('families', () => {
	it('expand each value into the template', () => {
		expect([...familyKeys({ 'glossary.*.name': ['dac', 'pcm'] }).keys()]).toEqual(['glossary.dac.name', 'glossary.pcm.name']);
		expect(checkFamilies({ 'a.*.*': ['x'], 'b.c': ['x'], 'd.*': [] })).toHaveLength(3);
		expect(checkFamilies({ 'settings.accent_*': ['green', 'teal'] })).toEqual([]);
	});
});

describe('compareKeys', () => {
	it('reports keys missing on either side', () => {
		expect(compareKeys('en', new Set(['a.b', 'a.x']), new Set(['a.b', 'a.c']))).toEqual(['en: lacks a.c', 'en: has a.x that the reference lacks']);
	});
});

describe('checkPlaceholders', () => {
	it('wants the same names in every language, none twice', () => {
		const fr = map({ 'a.one': '{n} titre', 'a.two': '{a} et {b}', 'a.rep': '{n} et {n}' });
		const en = map({ 'a.one': '{count} track', 'a.two': '{b} and {a}', 'a.rep': '{n}' });
		expect(checkPlaceholders(fr, { en })).toEqual([
			'fr a.rep: a placeholder is repeated',
			'en a.one: placeholders {count} differ from {n}',
			'en a.rep: placeholders {n} differ from {n,n}'
		]);
	});
});

describe('checkGlossaryMarkup', () => {
	it('wants well-formed marks with known ids, the same in every language', () => {
		const fr = map({ ok: 'Le [[dop|DoP]] et le [[pcm|PCM]]', bad: 'un [[pcm|PCM] cassé', unknown: '[[autre|x]]', empty: '[[dac|]]' });
		const en = map({ ok: 'The [[pcm|PCM]] and [[dop|DoP]]', bad: 'a broken one', unknown: '[[autre|x]]', empty: '[[dsd|DSD]]' });
		expect(checkGlossaryMarkup(fr, { en })).toEqual([
			'fr bad: broken glossary markup',
			'fr unknown: unknown glossary id "autre"',
			'fr empty: empty glossary text for "dac"',
			'en unknown: unknown glossary id "autre"',
			'en empty: glossary ids [dsd] differ from [dac]'
		]);
	});
});

describe('checkUntranslated', () => {
	const cases: [string, string[], boolean][] = [
		['a word the same in every language', ['Feedback', 'Feedback', 'Feedback'], false],
		['translated in one language only', ['Feedback', 'Feedback', 'Votre avis'], true],
		['the name of the program', ['Kalvestra', 'Kalvestra', 'Kalvestra'], true],
		['placeholders only', ['{done} / {total}', '{done} / {total}', '{done} / {total}'], true],
		['a symbol', ['—', '—', '—'], true],
		['placeholders around a word', ['{n} min', '{n} min', '{n} min'], false]
	];
	for (const [name, [a, b, c], ok] of cases) {
		it(name, () => {
			const problems = checkUntranslated({ fr: map({ k: a }), en: map({ k: b }), de: map({ k: c }) });
			expect(problems).toEqual(ok ? [] : [`k: "${a}" in every language`]);
		});
	}

	it('takes the names it is given', () => {
		const same = map({ k: 'Deezer' });
		expect(checkUntranslated({ fr: same, en: same }, new Set(['Deezer']))).toEqual([]);
		expect(checkUntranslated({ fr: same, en: same })).toEqual(['k: "Deezer" in every language']);
	});
});

describe('checkPlainText', () => {
	it('refuses empty texts, HTML and three dots', () => {
		const texts = map({ a: 'Bien', b: ' ', c: 'un <b>gras</b>', d: 'Chargement...', e: 'x ' , f: '1 < 2 et 3 > 2' });
		expect(checkPlainText('fr', texts)).toEqual([
			'fr b: empty text',
			'fr c: HTML in the text',
			'fr d: three dots instead of …',
			'fr e: white space around the text'
		]);
	});
});

describe('checkFrenchTypography', () => {
	const nb = '\u00a0';
	const cases: [string, boolean][] = [
		[`Qui écoute${nb}?`, true],
		['Qui écoute ?', false],
		['Qui écoute?', false],
		[`Titre${nb}: valeur`, true],
		['Titre : valeur', false],
		['01:30', true],
		[`«${nb}Rock${nb}»`, true],
		['« Rock »', false],
		[`Vraiment${nb}?!`, true],
		[`Merci d’utiliser Kalvestra {version}${nb}!`, true],
		['(?)', true]
	];
	for (const [text, ok] of cases) {
		it(JSON.stringify(text), () => expect(checkFrenchTypography(map({ k: text })).length === 0).toBe(ok));
	}
});

describe('manifest generator', () => {
	const script = fileURLToPath(new URL('../../../scripts/make-i18n-manifest.mjs', import.meta.url));
	const list = ['Some text', '- `app` (2): name, tagline', '- `w` (4): title, slides.{a.title, a.text}, op.{eq}', '- not a `key` line'].join('\n');

	it('expands groups and checks the counts', () => {
		expect(parseKeyList(list, 6, 2)).toEqual(['app.name', 'app.tagline', 'w.title', 'w.slides.a.title', 'w.slides.a.text', 'w.op.eq']);
	});

	const refused: [string, string, number, number][] = [
		['a count that differs', list.replace('(4)', '(5)'), 7, 2],
		['other totals', list, 6, 3],
		['a key below a text', list.replace('op.{eq}', 'title.{x}'), 6, 2],
		['a key listed twice', list.replace('op.{eq}', 'title'), 6, 2],
		['unbalanced braces', list.replace('op.{eq}', 'op.{eq'), 6, 2],
		['a namespace listed twice', list + '\n- `app` (1): name', 7, 3]
	];
	for (const [what, text, keys, namespaces] of refused) {
		it(`refuses ${what}`, () => expect(() => parseKeyList(text, keys, namespaces)).toThrow());
	}

	it('writes the manifest file from the command line', { timeout: 60_000 }, () => {
		const dir = mkdtempSync(join(tmpdir(), 'kv-i18n-'));
		try {
			writeFileSync(join(dir, 'in.txt'), list);
			const r = spawnSync(process.execPath, [script, join(dir, 'in.txt'), join(dir, 'out.txt'), '6', '2'], { encoding: 'utf8' });
			expect(r.status, r.stderr).toBe(0);
			expect(readFileSync(join(dir, 'out.txt'), 'utf8')).toBe(parseKeyList(list, 6, 2).join('\n') + '\n');
		} finally {
			rmSync(dir, { recursive: true, force: true });
		}
	});
});
