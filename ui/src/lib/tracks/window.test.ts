import { describe, expect, it } from 'vitest';
import {
	append,
	cardColumns,
	cardRowTop,
	cardWindow,
	fresh,
	gridRowCount,
	gridRowItems,
	letterTarget,
	loadedCount,
	nearEdges,
	nextPage,
	prepend,
	previousPage,
	revealScrollTop,
	windowRange,
	WINDOW_MAX
} from './window';

const range = (from: number, n: number) => Array.from({ length: n }, (_, i) => from + i);

describe('row window', () => {
	it('grows by appending until the limit, then drops the head and advances', () => {
		let w = fresh(0, range(0, 100), 100_000);
		for (let page = 1; page < 5; page++) w = append(w, range(page * 100, 100), 100_000).window;
		expect(w.rows.length).toBe(WINDOW_MAX);
		const { window, dropped } = append(w, range(500, 100), 100_000);
		expect(dropped).toBe(100);
		expect(window.offset).toBe(100);
		expect(window.rows[0]).toBe(100);
		expect(window.rows.at(-1)).toBe(599);
		expect(loadedCount(window)).toBe(600);
	});

	it('prepends before the window and cuts the tail past the limit', () => {
		const w = fresh(1000, range(1000, 500), 100_000);
		expect(previousPage(w)).toEqual({ offset: 900, limit: 100 });
		const { window, cut } = prepend(w, range(900, 100), 900, 100_000);
		expect(cut).toBe(100);
		expect(window.offset).toBe(900);
		expect(window.rows[0]).toBe(900);
		expect(window.rows.at(-1)).toBe(1399);
	});

	it('asks for a short first page near the start and nothing at 0', () => {
		expect(previousPage(fresh(30, range(30, 10), 100))).toEqual({ offset: 0, limit: 30 });
		expect(previousPage(fresh(0, range(0, 10), 100))).toBeNull();
		// A page reaching past the window's start keeps only its rows before it.
		const { window } = prepend(fresh(30, range(30, 10), 100), range(0, 100), 0, 100);
		expect(window.rows).toEqual(range(0, 40));
	});

	it('asks for the next page until the end', () => {
		expect(nextPage(fresh(0, range(0, 100), 250))).toEqual({ offset: 100, limit: 100 });
		expect(nextPage(fresh(200, range(200, 50), 250))).toBeNull();
	});

	it.each([
		['inside the window', 1200, { kind: 'scroll', index: 200 }],
		['after the window', 5000, { kind: 'reload', from: 4980, index: 20 }],
		['before the window', 900, { kind: 'reload', from: 880, index: 20 }],
		['near the start', 7, { kind: 'reload', from: 0, index: 7 }]
	])('finds a letter %s', (_, offset, target) => {
		const w = fresh(1000, range(1000, 500), 100_000);
		expect(letterTarget(w, offset)).toEqual(target);
	});

	it('tells the edges within 400 px', () => {
		expect(nearEdges(100, 800, 10_000)).toEqual({ top: true, bottom: false });
		expect(nearEdges(8900, 800, 10_000)).toEqual({ top: false, bottom: true });
		expect(nearEdges(5000, 800, 10_000)).toEqual({ top: false, bottom: false });
	});
});

describe('mounted window', () => {
	// 10,000 rows of 44 px under a 200 px hero, in a 600 px view: a screen above and below.
	const view = { viewportHeight: 600, listTop: 200, rowHeight: 44, count: 10_000 };
	it.each([
		['the top', 0, 44, { start: 0, end: 23, padTop: 0, padBottom: 9977 * 44 }],
		['the middle', 200 + 5000 * 44, 44, { start: 4986, end: 5028, padTop: 4986 * 44, padBottom: 4972 * 44 }],
		['the end', 200 + 10_000 * 44 - 600, 44, { start: 9972, end: 10_000, padTop: 9972 * 44, padBottom: 0 }],
		['a changed row height', 200 + 5000 * 76, 76, { start: 4992, end: 5016, padTop: 4992 * 76, padBottom: 4984 * 76 }]
	])('%s', (_name, scrollTop, rowHeight, expected) => {
		expect(windowRange({ ...view, scrollTop, rowHeight })).toEqual(expected);
	});

	it.each([
		['an empty list', { count: 0 }, { start: 0, end: 0, padTop: 0, padBottom: 0 }],
		['no row height mounts whole', { count: 30, rowHeight: 0 }, { start: 0, end: 30, padTop: 0, padBottom: 0 }],
		['no overscan', { scrollTop: 200 + 44 * 10, overscan: 0 }, { start: 10, end: 24, padTop: 440, padBottom: 9976 * 44 }]
	])('%s', (_name, change, expected) => {
		expect(windowRange({ ...view, scrollTop: 0, ...change })).toEqual(expected);
	});

	it.each([
		['shown already', 3, 0, null],
		['below the view', 20, 0, 200 + 21 * 44 - 600],
		['above the view, under the sticky header', 5, 2000, 200 + 5 * 44 - 40]
	])('reveals a row %s', (_name, index, scrollTop, expected) => {
		expect(revealScrollTop({ ...view, index, scrollTop, topInset: 40 })).toBe(expected);
	});

	it.each([
		[0, 2, 0, []],
		[5, 2, 3, []],
		[5, 2, 0, [0, 3]],
		[5, 2, 2, [2]],
		[6, 2, 2, [2, 5]],
		[7, 3, 2, [2, 5]]
	])('grid of %i items in %i columns: row %i shows %j', (count, columns, row, items) => {
		expect(gridRowItems(row, count, columns)).toEqual(items);
	});

	it('windows a grid by row', () => {
		const rows = gridRowCount(10_001, 2);
		expect(rows).toBe(5001);
		const { start, end } = windowRange({ scrollTop: 0, viewportHeight: 600, listTop: 0, rowHeight: 200, count: rows });
		expect([start, end]).toEqual([0, 6]);
		expect(gridRowItems(end - 1, 10_001, 2)).toEqual([5, 5006]);
		expect(gridRowItems(rows - 1, 10_001, 2)).toEqual([5000]);
	});
});

describe('card grid window', () => {
	// 10,000 cards of at least 160 px, 20 px apart, in a 1,000 px wide grid (five to a row), rows
	// 260 px apart under a 100 px bar, in a 600 px view.
	const grid = { count: 10_000, columns: cardColumns(1000, 160, 20), viewportHeight: 600, listTop: 100, rowHeight: 260 };
	const rows = (first: number, end: number, all = 2000, pitch = 260) => ({ firstRow: first, endRow: end, rows: all, padTop: first * pitch, padBottom: (all - end) * pitch });
	it.each([
		['the top', {}, 0, { start: 0, end: 25, ...rows(0, 5) }],
		['the middle', {}, 100 + 1000 * 260, { start: 4985, end: 5025, ...rows(997, 1005) }],
		['the end', {}, 100 + 2000 * 260 - 620, { start: 9975, end: 10_000, ...rows(1995, 2000) }],
		['the end, a short last row', { count: 10_003 }, 100 + 2001 * 260 - 620, { start: 9980, end: 10_003, ...rows(1996, 2001, 2001) }],
		['four to a row after a resize', { columns: cardColumns(700, 160, 20) }, 100 + 1000 * 260, { start: 3988, end: 4020, ...rows(997, 1005, 2500) }],
		['a changed row height', { rowHeight: 300 }, 100 + 1000 * 260, { start: 4320, end: 4355, ...rows(864, 871, 2000, 300) }],
		['an empty grid', { count: 0 }, 0, { start: 0, end: 0, ...rows(0, 0, 0) }]
	])('%s', (_name, change, scrollTop, expected) => {
		expect(cardWindow({ ...grid, scrollTop, ...change })).toEqual(expected);
	});

	it.each([
		[1000, 160, 20, 5],
		[1060, 160, 20, 6],
		[700, 160, 20, 4],
		[100, 160, 20, 1],
		[0, 160, 20, 1],
		[800, 0, 0, 1]
	])('%i px wide, cards of %i px %i px apart: %i to a row', (width, min, gap, columns) => {
		expect(cardColumns(width, min, gap)).toBe(columns);
	});

	it('finds the row of a card', () => {
		expect(cardRowTop(12, 5, 260, 100)).toBe(620);
		expect(cardRowTop(0, 5, 260, 100)).toBe(100);
		expect(cardRowTop(9999, 4, 300)).toBe(2499 * 300);
	});
});
