import { describe, expect, it } from 'vitest';
import { iconNamesIn, iconSubset, subsetIconSets } from '../../../scripts/icon-subset.mjs';
import own from './own-icons.json';
import stored from './stored-icons.json';

const fakeSet = (prefix: string, names: string[]) => ({
	prefix,
	icons: Object.fromEntries(names.map((n) => [n, { body: `<path d="${n}"/>` }])),
	aliases: { alias: { parent: names[0] } },
	width: 24,
	height: 24
});

describe('icon subset', () => {
	it('finds quoted set:name pairs of the shipped sets only', () => {
		const names = iconNamesIn(
			[
				`<Icon icon="lucide:play" /> const a = 'mynaui:music'; const b = \`lucide:x\`;`,
				`'kalvestra:theme' "albums:tri" 'http://a' "lucide:Bad" 'lucide:two-words'`
			],
			['lucide', 'mynaui']
		);
		expect([...(names.get('lucide') ?? [])].sort()).toEqual(['play', 'two-words', 'x']);
		expect([...(names.get('mynaui') ?? [])]).toEqual(['music']);
	});

	it('keeps only the named icons that exist, aliases included', () => {
		const sets = subsetIconSets(
			new Map<string, Set<string>>([
				['lucide', new Set(['play', 'missing', 'alias'])],
				['mynaui', new Set()]
			]),
			(prefix: string) => fakeSet(prefix, ['play', 'pause'])
		);
		expect(sets).toHaveLength(1);
		expect(Object.keys(sets[0].icons)).toEqual(['play']);
		expect(Object.keys(sets[0].aliases ?? {})).toEqual(['alias']);
	});

	it('keeps the icons the database may name', () => {
		expect(stored).toContain('mynaui:music');
		expect(stored).toContain('lucide:sparkles');
		expect(stored).toHaveLength(13);
	});

	it('ships our own set whole, after the icons the sources name', () => {
		const plugin = iconSubset({ srcDir: decodeURIComponent(new URL('../..', import.meta.url).pathname) });
		const code = plugin.load.call({ addWatchFile: () => {} }, '\0virtual:kv-icons') as string;
		const sets = JSON.parse(code.replace(/^export default /, '').replace(/;$/, '')) as { prefix: string; icons: Record<string, unknown> }[];
		expect(sets.map((s) => s.prefix)).toEqual(['lucide', 'mynaui', 'circle-flags', 'simple-icons', 'kv']);
		expect(sets[4]).toEqual(own);
		expect(Object.keys(own.icons).sort()).toEqual(['cactus', 'disco-ball', 'pepper']);
		// Names quoted in the genre table reach the subset.
		expect(Object.keys(sets[0].icons)).toContain('clapperboard');
		expect(Object.keys(sets[1].icons)).toContain('shooting-star');
		// The directory countries' flags.
		expect(Object.keys(sets[2].icons)).toHaveLength(26);
		// The brand marks.
		expect(Object.keys(sets[3].icons)).toEqual(['lastdotfm']);
	});
});
