// Loads pages into the row window: one reload at a time by generation, one page at either end,
// answers overtaken by a reload dropped, failures logged with the window left as it was.
import { append, emptyWindow, fresh, nextPage, PAGE_SIZE, prepend, previousPage, type RowWindow } from './window';

export interface Page<R> {
	total: number;
	tracks: R[];
}

export type PageFetch<R> = (offset: number, limit: number) => Promise<Page<R>>;

export function createPager<R>(fetchPage: PageFetch<R>, tag = '[morceaux]') {
	let generation = 0;
	let busy: 'before' | 'after' | null = null;
	let current: RowWindow<R> = emptyWindow<R>();

	async function load(offset: number, limit: number, g: number): Promise<Page<R> | null> {
		try {
			const page = await fetchPage(offset, limit);
			return g === generation ? { total: Number(page?.total) || 0, tracks: Array.isArray(page?.tracks) ? page.tracks : [] } : null;
		} catch (e) {
			if (g === generation) console.error(`${tag} chargement :`, e);
			return null;
		}
	}

	/** One page at an end, unless one is loading or the window reaches that end. */
	async function grow<Out extends { window: RowWindow<R> }>(
		end: 'before' | 'after',
		req: { offset: number; limit: number } | null,
		apply: (page: Page<R>, req: { offset: number; limit: number }) => Out
	): Promise<Out | null> {
		if (busy || !req) return null;
		busy = end;
		const g = generation;
		const page = await load(req.offset, req.limit, g);
		if (g === generation) busy = null;
		if (!page) return null;
		const out = apply(page, req);
		current = out.window;
		return out;
	}

	return {
		get window() {
			return current;
		},
		get busy() {
			return busy;
		},
		/** The first page from `from`; null when overtaken or failed. */
		async reload(from = 0): Promise<RowWindow<R> | null> {
			const g = ++generation;
			busy = null;
			const page = await load(from, PAGE_SIZE, g);
			if (!page) return null;
			current = fresh(from, page.tracks, page.total);
			return current;
		},
		/** The next page after the window; null when nothing was added. */
		after: () => grow('after', nextPage(current), (page) => append(current, page.tracks, page.total)),
		/** The page before the window; null when nothing was added. */
		before: () => grow('before', previousPage(current), (page, req) => prepend(current, page.tracks, req.offset, page.total)),
		/** Makes every answer in flight stale. */
		cancel() {
			generation++;
			busy = null;
		}
	};
}
