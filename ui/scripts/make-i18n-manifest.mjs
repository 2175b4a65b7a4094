// Writes the manifest of dictionary keys from a key list written one namespace a line:
//   - `namespace` (count): key, key, group.{key, key, sub.{key}}, key
// Braces group deeper levels; the count is the number of texts below the namespace.
// Every namespace's count and the totals are checked before anything is written.
// Usage: node make-i18n-manifest.mjs <key list text> <out file> [expected keys] [expected namespaces]
import { readFileSync, writeFileSync } from 'node:fs';
import { pathToFileURL } from 'node:url';

const LINE = /^- `([a-z][a-z0-9_]*)` \(([0-9][0-9,]*)\): (.+)$/;
const NAME = /^[a-z][a-z0-9_]*(\.[a-z][a-z0-9_]*)*$/;

/**
 * Splits `text` at the commas that are not inside braces.
 * @param {string} text
 * @returns {string[]}
 */
function splitTop(text) {
	const parts = [];
	let depth = 0;
	let start = 0;
	for (let i = 0; i < text.length; i++) {
		const c = text[i];
		if (c === '{') depth++;
		else if (c === '}') {
			depth--;
			if (depth < 0) throw new Error(`unbalanced braces in: ${text}`);
		} else if (c === ',' && depth === 0) {
			parts.push(text.slice(start, i));
			start = i + 1;
		}
	}
	if (depth !== 0) throw new Error(`unbalanced braces in: ${text}`);
	parts.push(text.slice(start));
	return parts.map((p) => p.trim());
}

/**
 * Expands one list of items (`a, b.{c, d}`) into dotted paths below `prefix`.
 * @param {string} prefix
 * @param {string} text
 * @returns {string[]}
 */
function expand(prefix, text) {
	/** @type {string[]} */
	const keys = [];
	for (const item of splitTop(text)) {
		const open = item.indexOf('{');
		if (open < 0) {
			if (!NAME.test(item)) throw new Error(`bad key "${item}" below ${prefix}`);
			keys.push(`${prefix}.${item}`);
			continue;
		}
		const head = item.slice(0, open);
		if (!head.endsWith('.') || !item.endsWith('}') || !NAME.test(head.slice(0, -1))) {
			throw new Error(`bad group "${item}" below ${prefix}`);
		}
		keys.push(...expand(`${prefix}.${head.slice(0, -1)}`, item.slice(open + 1, -1)));
	}
	return keys;
}

/**
 * The dotted keys of every namespace line of `text`, in order. Throws when a line's count
 * differs from its keys, a key repeats or lies below another, or the totals differ.
 * @param {string} text
 * @param {number | string} [wantKeys]
 * @param {number | string} [wantNamespaces]
 * @returns {string[]}
 */
export function parseKeyList(text, wantKeys = 2752, wantNamespaces = 73) {
	/** @type {string[]} */
	const keys = [];
	const namespaces = new Set();
	for (const line of text.split('\n')) {
		const m = LINE.exec(line.trimEnd());
		if (!m) continue;
		const [, ns, countText, list] = m;
		if (namespaces.has(ns)) throw new Error(`namespace ${ns} listed twice`);
		namespaces.add(ns);
		const found = expand(ns, list);
		const count = Number(countText.replaceAll(',', ''));
		if (found.length !== count) throw new Error(`${ns}: ${found.length} keys listed, ${count} announced`);
		keys.push(...found);
	}
	const seen = new Set(keys);
	if (seen.size !== keys.length) throw new Error('a key is listed twice');
	for (const key of keys) {
		// A text cannot also be a branch: no key may be the prefix of another.
		const parts = key.split('.');
		for (let i = 1; i < parts.length; i++) {
			const head = parts.slice(0, i).join('.');
			if (seen.has(head)) throw new Error(`${key} lies below the text ${head}`);
		}
	}
	if (keys.length !== Number(wantKeys)) throw new Error(`${keys.length} keys, expected ${wantKeys}`);
	if (namespaces.size !== Number(wantNamespaces)) throw new Error(`${namespaces.size} namespaces, expected ${wantNamespaces}`);
	return keys;
}

if (process.argv[1] && import.meta.url === pathToFileURL(process.argv[1]).href) {
	const [source, out, wantKeys = '2752', wantNamespaces = '73'] = process.argv.slice(2);
	if (!source || !out) {
		console.error('usage: node make-i18n-manifest.mjs <key list text> <out file> [keys] [namespaces]');
		process.exit(2);
	}
	const keys = parseKeyList(readFileSync(source, 'utf8'), wantKeys, wantNamespaces);
	writeFileSync(out, keys.join('\n') + '\n');
	console.log(`${keys.length} keys written to ${out}`);
}
