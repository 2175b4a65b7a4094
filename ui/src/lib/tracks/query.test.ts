import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createPager } from './pager';
import { filterText, listColumns, NO_FILTERS, pageQuery, qualityFilter, settledFilter, sortLabelKey } from './query';

describe('tracks query', () => {
	it.each([
		['', null],
		['a', null],
		['  a ', null],
		['ab', 'ab'],
		['  love me ', 'love me']
	])('filter text of %j is %j', (typed, want) => expect(filterText(typed)).toBe(want));

	it('prefers hires over lossless', () => {
		expect(qualityFilter({ hires: true, lossless: true })).toBe('hires');
		expect(qualityFilter({ hires: false, lossless: true })).toBe('lossless');
		expect(qualityFilter({ hires: false, lossless: false })).toBeNull();
	});

	it('builds the page query', () => {
		expect(pageQuery(3, { tri: 'tag:composer', sens: 'desc' }, { ...NO_FILTERS, text: 'x', favorites: true, genre: 'Jazz' }, 200, 100)).toEqual({
			libraryId: 3, sortBy: 'tag:composer', sortDir: 'desc', filter: null, missingCover: false, quality: null, favorites: true, genre: 'Jazz', offset: 200, limit: 100
		});
	});

	it.each([
		['title', 'title'],
		['tag:composer', 'composer'],
		['tag:custom:MOOD', 'MOOD']
	])('menu label of %s', (key, want) => expect(sortLabelKey(key)).toBe(want));

	it('drops the artist, and in detailed density what the title cell shows', () => {
		const stored = ['index', 'title', 'artist', 'album', 'quality', 'year', 'duration', 'sample_rate'];
		expect(listColumns(stored, 'compact')).toEqual(['index', 'title', 'album', 'quality', 'year', 'duration', 'sample_rate']);
		expect(listColumns(stored, 'detailed')).toEqual(['index', 'title', 'duration']);
	});

	describe('typed text', () => {
		beforeEach(() => vi.useFakeTimers());
		afterEach(() => vi.useRealTimers());

		it('applies from two characters, 300 ms after typing stops', () => {
			const applied: string[] = [];
			const f = settledFilter((s) => applied.push(s));
			f.type('a');
			vi.advanceTimersByTime(1000);
			expect(applied).toEqual([]);
			f.type('ab');
			vi.advanceTimersByTime(299);
			expect(applied).toEqual([]);
			vi.advanceTimersByTime(1);
			expect(applied).toEqual(['ab']);
			f.type('a');
			vi.advanceTimersByTime(300);
			expect(applied).toEqual(['ab', 'a']);
		});
	});
});

describe('pager', () => {
	const rows = (from: number, n: number) => Array.from({ length: n }, (_, i) => from + i);

	it('drops an answer overtaken by a reload', async () => {
		const waiting: ((v: { total: number; tracks: number[] }) => void)[] = [];
		const pager = createPager<number>(() => new Promise((resolve) => waiting.push(resolve)));
		const first = pager.reload(0);
		const second = pager.reload(500);
		waiting[1]({ total: 1000, tracks: rows(500, 100) });
		waiting[0]({ total: 1000, tracks: rows(0, 100) });
		expect(await first).toBeNull();
		expect((await second)?.offset).toBe(500);
		expect(pager.window.rows[0]).toBe(500);
	});

	it('keeps the window when a page fails', async () => {
		let fail = false;
		const pager = createPager<number>(async (offset, limit) => {
			if (fail) throw new Error('down');
			return { total: 1000, tracks: rows(offset, limit) };
		});
		await pager.reload(300);
		fail = true;
		vi.spyOn(console, 'error').mockImplementation(() => {});
		expect(await pager.after()).toBeNull();
		expect(await pager.before()).toBeNull();
		expect(pager.window.offset).toBe(300);
		expect(pager.window.rows.length).toBe(100);
		fail = false;
		expect((await pager.before())?.window.offset).toBe(200);
		expect((await pager.after())?.window.rows.length).toBe(300);
	});
});
