// Vite plug-in: the icon sets the interface draws from, cut down at build time to the icons
// its sources name ("set:name" in quotes) plus the icons stored in the database, followed by
// our own small set ("kv:…", always whole), and served as the module "virtual:kv-icons" (a list
// of icon-set objects to register at start).
import { readdirSync, readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { getIcons } from '@iconify/utils/lib/icon-set/get-icons';

const VIRTUAL_ID = 'virtual:kv-icons';
const RESOLVED_ID = '\0' + VIRTUAL_ID;

/** The icon sets shipped with the interface. */
export const ICON_SETS = ['lucide', 'mynaui', 'circle-flags', 'simple-icons'];

/** Our own icons, drawn for pictures the shipped sets lack; relative to the sources folder. */
export const OWN_SET_FILE = 'lib/icons/own-icons.json';

const SOURCE_KINDS = /\.(svelte|ts|js|json)$/;
const QUOTED_NAME = /["'`]([a-z0-9]+(?:-[a-z0-9]+)*):([a-z0-9]+(?:-[a-z0-9]+)*)["'`]/g;

function sourceFiles(dir) {
	const found = [];
	for (const entry of readdirSync(dir, { withFileTypes: true })) {
		const full = join(dir, entry.name);
		if (entry.isDirectory()) found.push(...sourceFiles(full));
		else if (SOURCE_KINDS.test(entry.name) && !/\.test\.ts$/.test(entry.name)) found.push(full);
	}
	return found;
}

/** Every "set:name" written in quotes in `texts`, by set, for the sets in `sets`. */
export function iconNamesIn(texts, sets = ICON_SETS) {
	const names = new Map(sets.map((s) => [s, new Set()]));
	for (const text of texts) {
		for (const m of text.matchAll(QUOTED_NAME)) names.get(m[1])?.add(m[2]);
	}
	return names;
}

/** The icon-set objects holding only `names` (names a set lacks are left out). */
export function subsetIconSets(names, loadSet) {
	const out = [];
	for (const [prefix, wanted] of names) {
		if (wanted.size === 0) continue;
		const set = loadSet(prefix);
		const present = [...wanted].filter((n) => set.icons[n] || set.aliases?.[n]).sort();
		if (present.length === 0) continue;
		const subset = getIcons(set, present);
		if (subset) out.push(subset);
	}
	return out;
}

export function iconSubset({ srcDir }) {
	const require = createRequire(import.meta.url);
	const loadSet = (prefix) => JSON.parse(readFileSync(require.resolve(`@iconify-json/${prefix}/icons.json`), 'utf8'));
	return {
		name: 'kv-icon-subset',
		resolveId(id) {
			return id === VIRTUAL_ID ? RESOLVED_ID : null;
		},
		load(id) {
			if (id !== RESOLVED_ID) return null;
			const files = sourceFiles(srcDir);
			for (const f of files) this.addWatchFile(f);
			const sets = subsetIconSets(iconNamesIn(files.map((f) => readFileSync(f, 'utf8'))), loadSet);
			sets.push(JSON.parse(readFileSync(join(srcDir, OWN_SET_FILE), 'utf8')));
			return `export default ${JSON.stringify(sets)};`;
		}
	};
}
