import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { get } from 'svelte/store';
import { createQuickSearch, type SearchResult } from './quick-search';

const hit = (title: string): SearchResult => ({
	id: title,
	result_type: 'track',
	title,
	subtitle: null,
	thumbnail_path: null,
	path: `/m/${title}.flac`,
	library_id: 1
});

describe('quick search', () => {
	beforeEach(() => vi.useFakeTimers());
	afterEach(() => vi.useRealTimers());

	it('sends one search 200 ms after the last key, nothing for one character', async () => {
		const run = vi.fn(async (q: string) => [hit(q)]);
		const search = createQuickSearch(run);
		search.type('a');
		await vi.advanceTimersByTimeAsync(500);
		expect(run).not.toHaveBeenCalled();
		search.type('ab');
		await vi.advanceTimersByTimeAsync(150);
		search.type('abc');
		await vi.advanceTimersByTimeAsync(199);
		expect(run).not.toHaveBeenCalled();
		await vi.advanceTimersByTimeAsync(1);
		expect(run.mock.calls).toEqual([['abc']]);
		expect(get(search)).toMatchObject({ open: true, loading: false, highlight: -1 });
		expect(get(search).results.map((r) => r.title)).toEqual(['abc']);
		search.type('a');
		expect(get(search)).toMatchObject({ open: false, results: [] });
	});

	it('drops an answer for a query that has changed since', async () => {
		const answers: Record<string, (r: SearchResult[]) => void> = {};
		const run = vi.fn((q: string) => new Promise<SearchResult[]>((resolve) => (answers[q] = resolve)));
		const search = createQuickSearch(run);
		search.type('ab');
		await vi.advanceTimersByTimeAsync(200);
		search.type('abc');
		await vi.advanceTimersByTimeAsync(200);
		answers.abc([hit('new')]);
		await vi.advanceTimersByTimeAsync(0);
		expect(get(search).loading).toBe(false);
		answers.ab([hit('old')]);
		await vi.advanceTimersByTimeAsync(0);
		expect(get(search).results.map((r) => r.title)).toEqual(['new']);
	});

	it('opens on an answer without a hit, for its "no result" line', async () => {
		const search = createQuickSearch(vi.fn(async () => []));
		search.type('zzqx');
		await vi.advanceTimersByTimeAsync(200);
		expect(get(search)).toMatchObject({ results: [], answered: true, open: true });
		search.blur();
		await vi.advanceTimersByTimeAsync(200);
		search.focus();
		expect(get(search).open).toBe(true);
		search.type('z');
		expect(get(search)).toMatchObject({ answered: false, open: false });
	});

	it('keeps the list closed when an answer comes after Enter or after the field was left', async () => {
		const search = createQuickSearch(vi.fn(async (q: string) => [hit(q)]));
		search.type('ab');
		search.close();
		await vi.advanceTimersByTimeAsync(200);
		expect(get(search)).toMatchObject({ answered: true, open: false });
		search.type('abc');
		search.blur();
		await vi.advanceTimersByTimeAsync(200);
		expect(get(search).open).toBe(false);
		search.focus();
		expect(get(search).open).toBe(true);
	});

	it('empties the list on a failure and moves the highlight within the rows', async () => {
		const run = vi.fn(async (q: string) => {
			if (q === 'zz') throw 'Failed to search tracks: busy';
			return [hit('1'), hit('2')];
		});
		const error = vi.spyOn(console, 'error').mockImplementation(() => {});
		const search = createQuickSearch(run);
		search.type('ab');
		await vi.advanceTimersByTimeAsync(200);
		search.move(-1);
		expect(get(search).highlight).toBe(-1);
		search.move(1);
		search.move(1);
		search.move(1);
		expect(get(search).highlight).toBe(1);
		search.blur();
		await vi.advanceTimersByTimeAsync(200);
		expect(get(search).open).toBe(false);
		search.focus();
		expect(get(search).open).toBe(true);
		search.type('zz');
		await vi.advanceTimersByTimeAsync(200);
		expect(get(search)).toMatchObject({ results: [], open: false });
		expect(error).toHaveBeenCalledWith('Search failed:', 'Failed to search tracks: busy');
		error.mockRestore();
	});
});
