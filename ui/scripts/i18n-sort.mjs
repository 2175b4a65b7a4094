// Rewrites every dictionary file with its keys in the order of the key manifest (tabs, one
// text a line), so the five files read side by side. Keys outside the manifest go last, as found.
// Usage: node scripts/i18n-sort.mjs
import { readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';

const dir = fileURLToPath(new URL('../src/lib/i18n/', import.meta.url));
const order = new Map(
	readFileSync(join(dir, 'keys.manifest.txt'), 'utf8')
		.split('\n')
		.filter(Boolean)
		.map((key, i) => [key, i])
);

/** Position of a branch or text: the first manifest key at or below its path. */
function rank(path) {
	let best = Infinity;
	for (const [key, i] of order) if ((key === path || key.startsWith(path + '.')) && i < best) best = i;
	return best;
}

function sorted(tree, prefix) {
	const names = Object.keys(tree).map((name, i) => ({ name, i, r: rank(prefix + name) }));
	names.sort((a, b) => (a.r === b.r ? a.i - b.i : a.r - b.r));
	const out = {};
	for (const { name } of names) {
		const node = tree[name];
		out[name] = typeof node === 'object' && node !== null ? sorted(node, `${prefix}${name}.`) : node;
	}
	return out;
}

for (const file of readdirSync(join(dir, 'locales')).filter((f) => f.endsWith('.json'))) {
	const path = join(dir, 'locales', file);
	const text = readFileSync(path, 'utf8');
	const next = JSON.stringify(sorted(JSON.parse(text), ''), null, '\t') + '\n';
	if (next !== text) {
		writeFileSync(path, next);
		console.log(`sorted ${file}`);
	}
}
