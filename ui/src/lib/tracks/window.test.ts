import { describe, expect, it } from 'vitest';
import { append, fresh, letterTarget, loadedCount, nearEdges, nextPage, prepend, previousPage, WINDOW_MAX } from './window';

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
