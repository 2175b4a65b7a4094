import { describe, expect, it } from 'vitest';
import { pinMenuPlace } from '../detail/pin-menu';
import { initials } from './initials';

describe('initials', () => {
	const cases: [string | null, string][] = [
		['Erik Satie', 'ES'],
		['Johann Sebastian Bach', 'JB'],
		['  björk ', 'B'],
		['Saint-Saëns', 'SS'],
		['"Weird" Al Yankovic', 'WY'],
		['Émile & Co', 'ÉC'],
		['', '?'],
		[null, '?'],
		['--', '?']
	];
	it('takes the first letters of the first and last words', () => {
		for (const [name, want] of cases) expect(initials(name), String(name)).toBe(want);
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
