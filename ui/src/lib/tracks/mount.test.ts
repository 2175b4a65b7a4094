import { describe, expect, it } from 'vitest';
import { firstMount, FIRST_ROWS, rowsInView } from './mount';

const rows = (ids: string[]) => ids.map((id) => ({ id }));
const range = (from: number, to: number, prefix = 'n') => Array.from({ length: to - from }, (_, i) => `${prefix}${from + i}`);

describe('firstMount', () => {
	it.each([
		['new rows: the first ones', range(0, 100), [], 0, 30],
		['new rows from row 20: twenty more', range(0, 100), [], 20, 50],
		['a short page: all of it', range(0, 12), [], 0, 12],
		['the same rows: all of them', range(0, 100), range(0, 100), 0, 100],
		['mounted rows count for nothing', [...range(0, 40, 'old'), ...range(0, 60)], range(0, 40, 'old'), 0, 70],
		['new rows between mounted ones', [...range(0, 29), 'old1', ...range(29, 40)], ['old1'], 0, 31]
	])('%s', (_, ids, mounted, from, want) => {
		expect(firstMount(rows(ids), new Set(mounted), from)).toBe(want);
	});
});

describe('rowsInView', () => {
	it.each([
		[880, 21],
		[881, 22],
		[0, FIRST_ROWS]
	])('%i px: %i rows', (height, want) => expect(rowsInView(height)).toBe(want));
});
