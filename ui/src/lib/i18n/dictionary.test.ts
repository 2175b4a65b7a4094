import { readdirSync, readFileSync } from 'node:fs';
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
	scanKeyUses,
	type SourceFile
} from './check';
import { dictionaries } from './dictionary';
import { KEY_FAMILIES } from './families';
import { LANGUAGES } from './languages';

const here = fileURLToPath(new URL('.', import.meta.url));
const srcRoot = fileURLToPath(new URL('../..', import.meta.url));

const manifest = readFileSync(join(here, 'keys.manifest.txt'), 'utf8').split('\n').filter((l) => l !== '');
const manifestSet = new Set(manifest);

const texts = Object.fromEntries(
	LANGUAGES.map((lang) => {
		const problems: string[] = [];
		const flat = flatten(dictionaries[lang], problems);
		return [lang, { flat, problems }];
	})
) as Record<(typeof LANGUAGES)[number], { flat: Map<string, string>; problems: string[] }>;
const french = texts.fr.flat;
const translations = Object.fromEntries(LANGUAGES.filter((l) => l !== 'fr').map((l) => [l, texts[l].flat]));

function sourceFiles(dir: string): SourceFile[] {
	const out: SourceFile[] = [];
	for (const entry of readdirSync(dir, { withFileTypes: true })) {
		const full = join(dir, entry.name);
		if (entry.isDirectory()) out.push(...sourceFiles(full));
		else if (/\.(ts|js|svelte)$/.test(entry.name) && !/\.test\.ts$/.test(entry.name)) {
			out.push({ path: full.slice(srcRoot.length), source: readFileSync(full, 'utf8') });
		}
	}
	return out;
}
const uses = scanKeyUses(sourceFiles(srcRoot), manifestSet);

const families = familyKeys(KEY_FAMILIES);

describe('key manifest', () => {
	it('lists 2,814 keys in 73 namespaces, each once, none below another', () => {
		expect(manifest).toHaveLength(2814);
		expect(manifestSet.size).toBe(2814);
		expect(new Set(manifest.map((k) => k.split('.')[0])).size).toBe(73);
		const below = manifest.filter((k) => {
			const parts = k.split('.');
			return parts.some((_, i) => i > 0 && manifestSet.has(parts.slice(0, i).join('.')));
		});
		expect(below).toEqual([]);
		expect(manifest.filter((k) => !/^[a-z][a-z0-9_]*(\.[a-z][a-z0-9_]*)+$/.test(k))).toEqual([]);
	});
});

describe('dictionary files', () => {
	it('hold texts only', () => {
		expect(LANGUAGES.flatMap((l) => texts[l].problems)).toEqual([]);
	});

	it('have the same keys in every language', () => {
		const ref = new Set(french.keys());
		expect(LANGUAGES.flatMap((l) => compareKeys(l, new Set(texts[l].flat.keys()), ref))).toEqual([]);
	});

	it('hold only keys of the manifest', () => {
		expect([...french.keys()].filter((k) => !manifestSet.has(k))).toEqual([]);
	});

	it('hold a text for every key of the manifest in every language', () => {
		const want = new Set(manifest);
		const held = (lang: (typeof LANGUAGES)[number]) =>
			new Set([...texts[lang].flat].filter(([, text]) => text.trim() !== '').map(([key]) => key));
		expect(LANGUAGES.flatMap((l) => compareKeys(l, held(l), want))).toEqual([]);
	});

	it('keep the order of the manifest (node scripts/i18n-sort.mjs rewrites them so)', () => {
		for (const lang of LANGUAGES) {
			const keys = [...texts[lang].flat.keys()];
			expect(keys, lang).toEqual(manifest.filter((k) => texts[lang].flat.has(k)));
		}
	});

	it('keep the placeholders of the French text, none repeated', () => {
		expect(checkPlaceholders(french, translations)).toEqual([]);
	});

	it('write glossary markup well formed with the same ids in every language', () => {
		expect(checkGlossaryMarkup(french, translations)).toEqual([]);
	});

	it('are plain texts', () => {
		expect(LANGUAGES.flatMap((l) => checkPlainText(l, texts[l].flat))).toEqual([]);
	});

	it('translate every text that is not a name', () => {
		expect(checkUntranslated(Object.fromEntries(LANGUAGES.map((l) => [l, texts[l].flat])))).toEqual([]);
	});

	it('keep French typography', () => {
		expect(checkFrenchTypography(french)).toEqual([]);
	});
});

describe('keys used by the code', () => {
	it('are read by the scan', () => {
		expect(uses.problems).toEqual([]);
	});

	it('all exist in the dictionary and the manifest', () => {
		const missing = [...uses.literal].filter(([k]) => !french.has(k) || !manifestSet.has(k));
		expect(missing.map(([k, files]) => `${k} (${[...files].join(', ')})`)).toEqual([]);
	});

	it('built at run time belong to declared families written in full', () => {
		expect(checkFamilies(KEY_FAMILIES)).toEqual([]);
		const undeclared = [...uses.templates.keys()].filter((tpl) => !Object.hasOwn(KEY_FAMILIES, tpl));
		expect(undeclared).toEqual([]);
		expect([...families.keys()].filter((k) => !french.has(k) || !manifestSet.has(k))).toEqual([]);
	});

	it('are the only keys written beside those of the manifest', () => {
		const unused = [...french.keys()].filter((k) => !uses.literal.has(k) && !families.has(k) && !manifestSet.has(k));
		expect(unused).toEqual([]);
	});
});
