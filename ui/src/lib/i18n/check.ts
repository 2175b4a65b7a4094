// Consistency checks of the dictionary, run by the tests: every function returns the problems
// it finds as readable lines, an empty list when all is well.
import type { Tree } from './dictionary';
import { GLOSSARY_MARK, isGlossaryId, PLACEHOLDER, placeholders } from './text';

/** Every text of `tree` by dotted key, with the leaves that are not texts reported. */
export function flatten(tree: Tree, problems: string[] = [], prefix = ''): Map<string, string> {
	const out = new Map<string, string>();
	for (const [name, node] of Object.entries(tree)) {
		const key = prefix ? `${prefix}.${name}` : name;
		if (typeof node === 'string') out.set(key, node);
		else if (node && typeof node === 'object' && !Array.isArray(node)) {
			for (const [k, v] of flatten(node, problems, key)) out.set(k, v);
		} else problems.push(`${key}: neither a text nor a branch`);
	}
	return out;
}

export interface SourceFile {
	readonly path: string;
	readonly source: string;
}

export interface KeyUses {
	/** Literal keys, with the files that use them. */
	readonly literal: Map<string, Set<string>>;
	/** Templates of run-time keys (`*` for each computed part), with the files that use them. */
	readonly templates: Map<string, Set<string>>;
	/** Calls the scan cannot read: a key built by concatenation, plural keys that are not literals. */
	readonly problems: string[];
}

/** Drops comments so that examples in them do not count as uses (strings holding "//" after a space excepted). */
function stripComments(source: string): string {
	return source
		.replace(/<!--[\s\S]*?-->/g, ' ')
		.replace(/\/\*[\s\S]*?\*\//g, ' ')
		.replace(/(^|[\s;{}(),])\/\/[^\n]*/g, '$1');
}

/** Reads the string literal starting at `at` (a quote or a backtick); returns its text and end, or null. */
function readLiteral(src: string, at: number): { text: string; end: number; template: boolean } | null {
	const quote = src[at];
	if (quote !== "'" && quote !== '"' && quote !== '`') return null;
	let text = '';
	let i = at + 1;
	while (i < src.length) {
		const c = src[i];
		if (c === '\\') {
			text += src[i + 1] ?? '';
			i += 2;
			continue;
		}
		if (c === quote) return { text, end: i + 1, template: quote === '`' };
		if (quote === '`' && c === '$' && src[i + 1] === '{') {
			let depth = 1;
			i += 2;
			while (i < src.length && depth > 0) {
				if (src[i] === '{') depth++;
				else if (src[i] === '}') depth--;
				i++;
			}
			text += '*';
			continue;
		}
		if (c === '\n' && quote !== '`') return null;
		text += c;
		i++;
	}
	return null;
}

const skipSpace = (src: string, i: number) => {
	while (i < src.length && /\s/.test(src[i])) i++;
	return i;
};

/** Index of the first comma at the top level of the argument list starting at `i`, or -1. */
function topLevelComma(src: string, i: number): number {
	let depth = 0;
	for (; i < src.length; i++) {
		const c = src[i];
		if (c === '(' || c === '[' || c === '{') depth++;
		else if (c === ')' || c === ']' || c === '}') {
			if (depth === 0) return -1;
			depth--;
		} else if (c === ',' && depth === 0) return i;
		else if (c === "'" || c === '"' || c === '`') {
			const lit = readLiteral(src, i);
			if (lit) i = lit.end - 1;
		}
	}
	return -1;
}

const add = (map: Map<string, Set<string>>, key: string, path: string) => {
	let files = map.get(key);
	if (!files) map.set(key, (files = new Set()));
	files.add(path);
};

/**
 * Finds the dictionary keys that code uses: the first argument of `t(...)` and `$t(...)`, the
 * two keys of `plural(...)` and `pluralAboveOne(...)`, the argument of `i18nKey(...)`, and any
 * string literal that is one of the `known` keys (a key kept in a table).
 * A call whose key is not a string literal at all is left to the code (a key from a table
 * marked with `i18nKey`, or a family); one that glues a literal to something else is reported.
 */
export function scanKeyUses(files: readonly SourceFile[], known: ReadonlySet<string> = new Set()): KeyUses {
	const literal = new Map<string, Set<string>>();
	const templates = new Map<string, Set<string>>();
	const problems: string[] = [];
	const CALL = /(?<![\w$.])(\$t|t|i18nKey|plural|pluralAboveOne)\(/g;
	const QUOTED = /(['"`])([a-z][a-z0-9_]*(?:\.[a-z][a-z0-9_]*)+)\1/g;
	for (const { path, source } of files) {
		const src = stripComments(source);
		for (const m of src.matchAll(QUOTED)) if (known.has(m[2])) add(literal, m[2], path);
		for (const m of src.matchAll(CALL)) {
			const fn = m[1];
			let i = skipSpace(src, m.index + m[0].length);
			const where = `${path}: ${src.slice(m.index, m.index + 60).split('\n')[0]}`;
			const args: (ReturnType<typeof readLiteral> | null)[] = [];
			if (fn === 'plural' || fn === 'pluralAboveOne') {
				const comma = topLevelComma(src, i);
				if (comma < 0) continue;
				i = skipSpace(src, comma + 1);
				for (let k = 0; k < 2; k++) {
					const lit = readLiteral(src, i);
					if (!lit) break;
					args.push(lit);
					i = skipSpace(src, lit.end);
					if (k === 0 && src[i] === ',') i = skipSpace(src, i + 1);
				}
				if (args.length !== 2 || args.some((a) => a!.template) || (src[i] !== ')' && src[i] !== ',')) {
					problems.push(`${where}: the two keys of ${fn} must be string literals`);
					continue;
				}
			} else {
				const lit = readLiteral(src, i);
				if (!lit) continue;
				i = skipSpace(src, lit.end);
				if (src[i] !== ')' && src[i] !== ',') {
					problems.push(`${where}: a key is built by concatenation`);
					continue;
				}
				args.push(lit);
			}
			for (const lit of args) {
				if (lit!.template && lit!.text.includes('*')) add(templates, lit!.text, path);
				else add(literal, lit!.text, path);
			}
		}
	}
	return { literal, templates, problems };
}

/** Every expansion of the declared families. */
export function familyKeys(families: Readonly<Record<string, readonly string[]>>): Map<string, string> {
	const out = new Map<string, string>();
	for (const [template, values] of Object.entries(families)) {
		for (const v of values) out.set(template.replace('*', v), template);
	}
	return out;
}

/** Templates of families: exactly one `*`, and a computed part never empty. */
export function checkFamilies(families: Readonly<Record<string, readonly string[]>>): string[] {
	const problems: string[] = [];
	for (const [template, values] of Object.entries(families)) {
		if (template.split('*').length !== 2) problems.push(`family ${template}: needs exactly one *`);
		if (values.length === 0 || values.some((v) => v === '')) problems.push(`family ${template}: empty value`);
	}
	return problems;
}

/** Keys of `texts` that `want` lacks, and keys of `want` that `texts` lacks. */
export function compareKeys(name: string, texts: ReadonlySet<string>, want: ReadonlySet<string>): string[] {
	const problems: string[] = [];
	for (const k of want) if (!texts.has(k)) problems.push(`${name}: lacks ${k}`);
	for (const k of texts) if (!want.has(k)) problems.push(`${name}: has ${k} that the reference lacks`);
	return problems;
}

/** Placeholders of every translation equal to the source text's; none repeated in one text. */
export function checkPlaceholders(source: ReadonlyMap<string, string>, others: Record<string, ReadonlyMap<string, string>>): string[] {
	const problems: string[] = [];
	const sorted = (text: string) => placeholders(text).sort().join(',');
	const all = { fr: source, ...others };
	for (const [lang, texts] of Object.entries(all)) {
		for (const [key, text] of texts) {
			const names = placeholders(text);
			if (new Set(names).size !== names.length) problems.push(`${lang} ${key}: a placeholder is repeated`);
			const ref = source.get(key);
			if (lang !== 'fr' && ref !== undefined && sorted(text) !== sorted(ref)) {
				problems.push(`${lang} ${key}: placeholders {${sorted(text)}} differ from {${sorted(ref)}}`);
			}
		}
	}
	return problems;
}

/** The glossary ids a text marks, sorted; problems for marks that are not well formed. */
function marks(lang: string, key: string, text: string, problems: string[]): string {
	const ids: string[] = [];
	for (const m of text.matchAll(GLOSSARY_MARK)) {
		if (!isGlossaryId(m[1])) problems.push(`${lang} ${key}: unknown glossary id "${m[1]}"`);
		if (m[2].trim() === '') problems.push(`${lang} ${key}: empty glossary text for "${m[1]}"`);
		ids.push(m[1]);
	}
	const rest = text.replace(GLOSSARY_MARK, '');
	if (rest.includes('[[') || rest.includes(']]')) problems.push(`${lang} ${key}: broken glossary markup`);
	return ids.sort().join(',');
}

/** Glossary markup well formed, with known ids, and the same ids in every translation of a key. */
export function checkGlossaryMarkup(source: ReadonlyMap<string, string>, others: Record<string, ReadonlyMap<string, string>>): string[] {
	const problems: string[] = [];
	const ref = new Map<string, string>();
	for (const [key, text] of source) ref.set(key, marks('fr', key, text, problems));
	for (const [lang, texts] of Object.entries(others)) {
		for (const [key, text] of texts) {
			const ids = marks(lang, key, text, problems);
			if (ref.has(key) && ids !== ref.get(key)) problems.push(`${lang} ${key}: glossary ids [${ids}] differ from [${ref.get(key)}]`);
		}
	}
	return problems;
}

/** Texts that read the same in every language because they are names, not words to translate. */
export const SAME_EVERYWHERE: ReadonlySet<string> = new Set(['Kalvestra', 'Bit-perfect', 'DSP', 'DSD→PCM', 'Mono', 'Hi-Res', 'Ultra Hi-Res', 'EP', 'Audio', 'Replay Gain', 'LRCLIB', 'AirPlay (v1)', 'Pop', 'Rock', 'Jazz', 'Dance', 'DAC', 'PCM', 'DSD', 'DoP', 'Subsonic · Navidrome']);

/**
 * Keys whose text is identical in every language, unless it is in `allowed` or holds no letter
 * once its placeholders are taken out (a format such as "{done} / {total}", a symbol).
 */
export function checkUntranslated(
	texts: Record<string, ReadonlyMap<string, string>>,
	allowed: ReadonlySet<string> = SAME_EVERYWHERE
): string[] {
	const [first, ...rest] = Object.values(texts);
	if (!first || rest.length === 0) return [];
	const problems: string[] = [];
	for (const [key, text] of first) {
		if (!rest.every((other) => other.get(key) === text)) continue;
		if (allowed.has(text) || !/\p{L}/u.test(text.replace(PLACEHOLDER, ''))) continue;
		problems.push(`${key}: "${text}" in every language`);
	}
	return problems;
}

/** Plain texts: not empty, no surrounding white space, no HTML, the single ellipsis character. */
export function checkPlainText(lang: string, texts: ReadonlyMap<string, string>): string[] {
	const problems: string[] = [];
	for (const [key, text] of texts) {
		if (text.trim() === '') problems.push(`${lang} ${key}: empty text`);
		else if (text !== text.trim()) problems.push(`${lang} ${key}: white space around the text`);
		if (/<\/?[a-z][^>]*>/i.test(text)) problems.push(`${lang} ${key}: HTML in the text`);
		if (text.includes('...')) problems.push(`${lang} ${key}: three dots instead of …`);
	}
	return problems;
}

/** French typography: a no-break space before ? ! : ; and inside « », never an ordinary one. */
export function checkFrenchTypography(texts: ReadonlyMap<string, string>): string[] {
	const problems: string[] = [];
	for (const [key, text] of texts) {
		if (/ [?!:;]/.test(text)) problems.push(`fr ${key}: ordinary space before ? ! : or ;`);
		if (/[^\s\u00a0\u202f([{«][?!;]/u.test(text.replace(/[?!]{2,}/g, '?'))) {
			problems.push(`fr ${key}: no no-break space before ? ! or ;`);
		}
		if (/«(?![\u00a0\u202f])/.test(text) || /(?<![\u00a0\u202f])»/.test(text)) {
			problems.push(`fr ${key}: guillemets need no-break spaces inside`);
		}
	}
	return problems;
}
