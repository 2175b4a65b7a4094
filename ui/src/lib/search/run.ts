// The page's searching: each query of two characters or more sends one numbered `search`; an
// answer counts only while its query is still the one asked, then the track results' paths
// fetch their track views.
import { writable, type Readable } from 'svelte/store';
import { errorText } from '$lib/bridge';
import { longEnough, type SearchResult } from '$lib/frame/quick-search';
import type { TrackRow } from '$lib/tracks/row';

export const SEARCH_PAGE_LIMIT = 50;

export interface SearchRunState {
	results: SearchResult[];
	/** Track view by path. */
	views: ReadonlyMap<string, TrackRow>;
	loading: boolean;
}

export interface SearchRunDeps {
	search: (query: string) => Promise<SearchResult[] | null>;
	views: (paths: string[]) => Promise<TrackRow[] | null>;
	/** A failure of the latest search, as a text for the user. */
	failed: (message: string) => void;
}

export interface SearchRun extends Readable<SearchRunState> {
	/** The query changed; short ones send nothing and leave the state as it is. */
	ask(query: string): void;
	destroy(): void;
}

export function createSearchRun(deps: SearchRunDeps): SearchRun {
	const state = writable<SearchRunState>({ results: [], views: new Map(), loading: false });
	let asked: string | null = null;
	let sent = 0;

	async function run(query: string) {
		const n = ++sent;
		const current = () => n === sent && asked === query;
		state.update((s) => ({ ...s, loading: true }));
		try {
			let answer: SearchResult[] | null;
			try {
				answer = await deps.search(query);
			} catch (e) {
				if (!current()) return;
				console.error('Search failed:', e);
				state.update((s) => ({ ...s, results: [] }));
				deps.failed(errorText(e));
				return;
			}
			if (!current()) return;
			const results = Array.isArray(answer) ? answer : [];
			state.update((s) => ({ ...s, results }));
			const paths = results.filter((r) => r.result_type === 'track' && r.path).map((r) => r.path as string);
			if (paths.length === 0) return;
			try {
				const rows = await deps.views(paths);
				if (!current()) return;
				const views = new Map<string, TrackRow>();
				for (const row of Array.isArray(rows) ? rows : []) if (row?.path) views.set(row.path, row);
				state.update((s) => ({ ...s, views }));
			} catch (e) {
				if (current()) console.error('Search failed:', e);
			}
		} finally {
			if (n === sent) state.update((s) => ({ ...s, loading: false }));
		}
	}

	return {
		subscribe: state.subscribe,
		ask(query: string) {
			if (query === asked) return;
			asked = query;
			if (longEnough(query)) void run(query);
		},
		destroy() {
			sent++;
			asked = null;
		}
	};
}
