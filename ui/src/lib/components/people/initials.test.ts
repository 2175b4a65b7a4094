import { describe, expect, it } from 'vitest';
import { pinMenuPlace } from '../detail/pin-menu';
import { initials, nameHue } from './initials';

describe('initials', () => {
	const cases: [string | null, string, string][] = [
		['Erik Satie', 'ES', 'E'],
		['Johann Sebastian Bach', 'JB', 'J'],
		['  björk ', 'B', 'B'],
		['Saint-Saëns', 'SS', 'S'],
		['"Weird" Al Yankovic', 'WY', 'W'],
		['Émile & Co', 'ÉC', 'É'],
		['2Pac', 'P', 'P'],
		['50 Cent', 'C', 'C'],
		['', '', ''],
		[null, '', ''],
		['--', '', ''],
		['1999', '', '']
	];
	it('takes the first letters of the first and last words holding a letter', () => {
		for (const [name, two, one] of cases) {
			expect(initials(name), String(name)).toBe(two);
			expect(initials(name, false), String(name)).toBe(one);
		}
	});
	it('draws the hue from the lower-cased trimmed name, from 7', () => {
		const cases: [string | null, number][] = [
			['', 7],
			[null, 7],
			['a', (7 * 31 + 97) % 360],
			['ab', (((7 * 31 + 97) % 360) * 31 + 98) % 360]
		];
		for (const [name, want] of cases) expect(nameHue(name), String(name)).toBe(want);
		expect(nameHue('  North Choir ')).toBe(nameHue('north choir'));
	});
});

describe('pin menu place', () => {
	const view = { width: 1000, height: 800 };
	const cases: [number, number, object][] = [
		[100, 100, { left: 100, top: 100 }],
		[990, 100, { left: 760, top: 100 }],
		[2, 2, { left: 8, top: 8 }],
		[100, 651, { left: 100, bottom: 149 }],
		[100, 650, { left: 100, top: 650 }],
		[100, 799, { left: 100, bottom: 8 }]
	];
	it('stays 8 px inside and opens upwards near the bottom', () => {
		for (const [x, y, want] of cases) expect(pinMenuPlace(x, y, view), `${x},${y}`).toEqual(want);
	});
});
