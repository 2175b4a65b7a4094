import { describe, expect, it } from 'vitest';
import { compareTitles, letterStarts, sortKey, sortLetter } from './sort-key';

describe('title sort key', () => {
	const cases: [string, string, string][] = [
		['The Garden', 'garden', 'G'],
		['Les Vagues', 'vagues', 'V'],
		["L'Orage", 'orage', 'O'],
		['  la Mer ', 'mer', 'M'],
		['Theme', 'theme', 'T'],
		['1999', '1999', '#'],
		['Œdipe', 'œdipe', '#'],
		['Été indien', 'ete indien', 'E'],
		['', '', '#']
	];
	for (const [title, key, letter] of cases) {
		it(`${JSON.stringify(title)} → ${key} under ${letter}`, () => {
			expect(sortKey(title)).toBe(key);
			expect(sortLetter(title)).toBe(letter);
		});
	}
	it('compares keys numerically, without case or marks', () => {
		const titles = ['Vol 10', 'The Vol 2', 'été', 'Ete 1'];
		expect([...titles].sort((a, b) => compareTitles(a, b, 'fr'))).toEqual(['été', 'Ete 1', 'The Vol 2', 'Vol 10']);
	});
});

describe('letter starts', () => {
	it('marks the first item of each letter', () => {
		const items = ['A', 'A', 'B', '#', '#', 'C'].map((letter) => ({ letter }));
		expect([...letterStarts(items)]).toEqual([
			[0, 'A'],
			[2, 'B'],
			[3, '#'],
			[5, 'C']
		]);
		expect(letterStarts([]).size).toBe(0);
	});
});
