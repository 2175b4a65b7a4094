import { describe, expect, it } from 'vitest';
import { composerRoute, EMPTY_COMPOSER_SPLIT, splitComposers, type ComposerSplitConfig } from './composer-split';

const config: ComposerSplitConfig = {
	junk: ['various', 'unknown composer', 'n/a'],
	rules: { 'lennon/mccartney': ['John Lennon', 'Paul McCartney'] }
};

describe('splitComposers', () => {
	const cases: { name: string; raw: string | null; config?: ComposerSplitConfig; want: string[] }[] = [
		{ name: 'separators, repeats compared lower-cased', raw: 'A;B/a', want: ['A', 'B'] },
		{ name: 'commas and spaces', raw: '  Bach , Händel,,  ', want: ['Bach', 'Händel'] },
		{ name: 'the NUL character', raw: 'Ravel\u0000Debussy', want: ['Ravel', 'Debussy'] },
		{ name: 'a junk credit', raw: 'Unknown Composer', config, want: [] },
		{ name: 'a junk credit with the empty rules is a name', raw: 'Various', want: ['Various'] },
		{ name: 'junk parts dropped', raw: 'Satie / various', config, want: ['Satie'] },
		{ name: 'a rule wins over the separators', raw: 'Lennon/McCartney', config, want: ['John Lennon', 'Paul McCartney'] },
		{ name: 'a junk credit whose parts would be names', raw: 'N/A', config, want: [] },
		{ name: 'empty', raw: '   ', want: [] },
		{ name: 'nothing', raw: null, want: [] }
	];
	for (const c of cases) {
		it(c.name, () => expect(splitComposers(c.raw, c.config ?? EMPTY_COMPOSER_SPLIT)).toEqual(c.want));
	}

	it('links to the composer page with the name encoded', () => {
		expect(composerRoute(3, 'Saint-Saëns / C.')).toBe('/library/3/composers/Saint-Sa%C3%ABns%20%2F%20C.');
	});
});
