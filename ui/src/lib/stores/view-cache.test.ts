import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { deferred } from '$lib/testing/fake-page';
import { createViewCache, isListKey, VIEW_CACHE_FRESH_MS } from './view-cache';

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('viewCache', () => {
	it('tells list keys from detail keys', () => {
		const cases: [string, boolean][] = [
			['tracks:1', true],
			['albums:1', true],
			['artists:2', true],
			['album-tracks:9', false],
			['album:9', false],
			['artist:3', false]
		];
		for (const [key, list] of cases) expect(isListKey(key), key).toBe(list);
	});

	it('keeps an entry fresh for 30 s', () => {
		const cache = createViewCache();
		cache.set('album:1', { id: 1 });
		vi.advanceTimersByTime(VIEW_CACHE_FRESH_MS - 1);
		expect(cache.get('album:1')).toEqual({ data: { id: 1 }, fresh: true });
		vi.advanceTimersByTime(1);
		expect(cache.get('album:1')).toEqual({ data: { id: 1 }, fresh: false });
	});

	it('holds 40 detail keys, dropping the least recently used, and never a list key', () => {
		const cache = createViewCache();
		cache.set('albums:1', [1]);
		for (let i = 0; i < 40; i++) cache.set(`album:${i}`, i);
		cache.get('album:0');
		cache.set('album:40', 40);
		cache.set('album:41', 41);
		expect(cache.has('album:0')).toBe(true);
		expect(cache.has('album:1')).toBe(false);
		expect(cache.has('album:2')).toBe(false);
		expect(cache.has('album:3')).toBe(true);
		expect(cache.has('albums:1')).toBe(true);
		expect(cache.size()).toBe(41);
		cache.invalidateDetails();
		expect(cache.size()).toBe(1);
	});

	it('reads a stale entry at once and hands the background load to the callback', async () => {
		const cache = createViewCache();
		cache.set('tracks:1', ['old']);
		vi.advanceTimersByTime(VIEW_CACHE_FRESH_MS);
		const fresh = deferred<string[]>();
		const seen: string[][] = [];
		expect(await cache.lire('tracks:1', () => fresh.promise, (d) => seen.push(d))).toEqual(['old']);
		fresh.resolve(['new']);
		await vi.runAllTimersAsync();
		expect(seen).toEqual([['new']]);
		expect(cache.get('tracks:1')).toEqual({ data: ['new'], fresh: true });
	});

	it('runs no loader for a fresh entry and stores no empty result', async () => {
		const cache = createViewCache();
		cache.set('album:1', 'a');
		const loader = vi.fn(async () => 'b');
		expect(await cache.lire('album:1', loader)).toBe('a');
		expect(loader).not.toHaveBeenCalled();
		for (const empty of [null, []]) {
			expect(await cache.lire('album:2', async () => empty)).toBe(null);
			expect(cache.has('album:2')).toBe(false);
		}
		// A stale entry whose reload comes back empty stays as it was.
		vi.advanceTimersByTime(VIEW_CACHE_FRESH_MS);
		const onFresh = vi.fn();
		await cache.lire('album:1', async () => [], onFresh);
		await vi.runAllTimersAsync();
		expect(onFresh).not.toHaveBeenCalled();
		expect(cache.get('album:1')?.data).toBe('a');
	});
});
