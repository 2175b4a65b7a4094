// The top bar's quick search: typing schedules one `search` 200 ms after the last key, and an
// answer counts only while the query it was sent for is still the one typed.
import { get, writable, type Readable } from 'svelte/store';

/** One entry of the backend's mixed result list. */
export interface SearchResult {
	id: string;
	result_type: 'track' | 'album' | 'artist' | 'composer' | string;
	title: string;
	subtitle: string | null;
	thumbnail_path: string | null;
	path: string | null;
	library_id: number | null;
}

export const QUICK_SEARCH_DELAY_MS = 200;
export const QUICK_SEARCH_LIMIT = 10;
/** Leaving the field closes the list this much later, so a click on a row still lands. */
export const BLUR_CLOSE_MS = 200;

export interface QuickSearchState {
	results: SearchResult[];
	/** The results answer the query typed (an empty answer shows the "no result" line). */
	answered: boolean;
	open: boolean;
	/** A search for the current query is on its way. */
	loading: boolean;
	/** Index of the highlighted row, -1 for none. */
	highlight: number;
}

/** Queries shorter than this clear the list and send nothing. */
export const longEnough = (query: string): boolean => Array.from(query).length >= 2;

export interface QuickSearch extends Readable<QuickSearchState> {
	/** The field's text changed. */
	type(query: string): void;
	/**
	 * Down (+1) or Up (-1) while the list is open: not past the last row, to none above the first.
	 * `rows` is how many rows the list shows when merged versions make fewer than the results.
	 */
	move(step: 1 | -1, rows?: number): void;
	close(): void;
	/** Focus: reopens the list when an answer (results or none) is there and the query is long enough. */
	focus(): void;
	/** Leaving the field: closes the list a moment later. */
	blur(): void;
	readonly query: string;
	destroy(): void;
}

export function createQuickSearch(
	run: (query: string) => Promise<SearchResult[] | null>,
	delayMs: number = QUICK_SEARCH_DELAY_MS
): QuickSearch {
	const closed: QuickSearchState = { results: [], answered: false, open: false, loading: false, highlight: -1 };
	const state = writable<QuickSearchState>(closed);
	let query = '';
	let sent = 0;
	// Closed by the user (Enter, a result opened, Escape, the field left): a late answer
	// does not open the list again until the next key or focus.
	let dismissed = false;
	let timer: ReturnType<typeof setTimeout> | null = null;
	let blurTimer: ReturnType<typeof setTimeout> | null = null;

	const stop = (t: ReturnType<typeof setTimeout> | null) => {
		if (t !== null) clearTimeout(t);
		return null;
	};

	async function search(text: string) {
		const n = ++sent;
		state.update((s) => ({ ...s, loading: true }));
		try {
			const answer = await run(text);
			if (text !== query) return;
			const results = Array.isArray(answer) ? answer : [];
			// An answer without a hit opens the list too, on its "no result" line.
			state.update((s) => ({ ...s, results, answered: true, open: !dismissed, highlight: -1 }));
		} catch (e) {
			console.error('Search failed:', e);
			if (text === query) state.update((s) => ({ ...s, results: [], answered: false, open: false, highlight: -1 }));
		} finally {
			if (n === sent) state.update((s) => ({ ...s, loading: false }));
		}
	}

	return {
		subscribe: state.subscribe,
		get query() {
			return query;
		},
		type(text: string) {
			query = text;
			dismissed = false;
			timer = stop(timer);
			if (!longEnough(text)) {
				sent++;
				state.set(closed);
				return;
			}
			timer = setTimeout(() => {
				timer = null;
				void search(text);
			}, delayMs);
		},
		move(step, rows) {
			state.update((s) => {
				if (!s.open) return s;
				const last = (rows ?? s.results.length) - 1;
				const highlight = step > 0 ? Math.min(last, s.highlight + 1) : Math.max(-1, s.highlight - 1);
				return { ...s, highlight };
			});
		},
		close() {
			dismissed = true;
			blurTimer = stop(blurTimer);
			state.update((s) => ({ ...s, open: false, highlight: -1 }));
		},
		focus() {
			dismissed = false;
			blurTimer = stop(blurTimer);
			const s = get(state);
			if (s.answered && longEnough(query)) state.set({ ...s, open: true });
		},
		blur() {
			blurTimer = stop(blurTimer);
			blurTimer = setTimeout(() => {
				blurTimer = null;
				dismissed = true;
				state.update((s) => ({ ...s, open: false }));
			}, BLUR_CLOSE_MS);
		},
		destroy() {
			timer = stop(timer);
			blurTimer = stop(blurTimer);
			sent++;
		}
	};
}
