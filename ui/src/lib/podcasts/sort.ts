// Orders of the user's shows and of the top chart, kept in local storage.
import { readDate } from '$lib/i18n/format';
import { compareTitles } from '$lib/library/sort-key';
import { readStorage, writeStorage } from '$lib/storage';
import type { DirectoryResult, Subscription } from './types';

export const SHOW_SORTS = ['recent', 'name', 'added', 'new'] as const;
export type ShowSort = (typeof SHOW_SORTS)[number];
export const CHART_SORTS = ['rank', 'name', 'date'] as const;
export type ChartSort = (typeof CHART_SORTS)[number];

export const SHOW_SORT_KEY = 'podcasts:tri';
export const CHART_SORT_KEY = 'podcasts:tri-populaires';

export function readShowSort(): ShowSort {
	const v = readStorage(SHOW_SORT_KEY);
	return (SHOW_SORTS as readonly string[]).includes(v ?? '') ? (v as ShowSort) : 'recent';
}
export function readChartSort(): ChartSort {
	const v = readStorage(CHART_SORT_KEY);
	return (CHART_SORTS as readonly string[]).includes(v ?? '') ? (v as ChartSort) : 'rank';
}
export const writeShowSort = (v: ShowSort) => writeStorage(SHOW_SORT_KEY, v);
export const writeChartSort = (v: ChartSort) => writeStorage(CHART_SORT_KEY, v);

/** Newer first; a missing date last. */
function byDateDesc(a: string | null | undefined, b: string | null | undefined): number {
	const x = readDate(a);
	const y = readDate(b);
	if (x === null || y === null) return x === null ? (y === null ? 0 : 1) : -1;
	return y - x;
}

/** The shows in `sort`, favourites first. */
export function sortShows(list: readonly Subscription[], sort: ShowSort, locale: string): Subscription[] {
	const name = (a: Subscription, b: Subscription) => compareTitles(a.title, b.title, locale);
	const rules: Record<ShowSort, (a: Subscription, b: Subscription) => number> = {
		recent: (a, b) => byDateDesc(a.latest_at, b.latest_at) || name(a, b),
		name,
		added: (a, b) => byDateDesc(a.created_at, b.created_at) || name(a, b),
		new: (a, b) => (b.new_count ?? 0) - (a.new_count ?? 0) || byDateDesc(a.latest_at, b.latest_at)
	};
	return [...list].sort((a, b) => Number(!!b.pinned) - Number(!!a.pinned) || rules[sort](a, b));
}

/** The chart in `sort`, each entry with its 1-based place in the chart as received. */
export function sortChart(list: readonly DirectoryResult[], sort: ChartSort, locale: string): { item: DirectoryResult; rank: number }[] {
	const ranked = list.map((item, i) => ({ item, rank: i + 1 }));
	if (sort === 'name') ranked.sort((a, b) => compareTitles(a.item.title, b.item.title, locale));
	if (sort === 'date') ranked.sort((a, b) => byDateDesc(a.item.released_at, b.item.released_at) || compareTitles(a.item.title, b.item.title, locale));
	return ranked;
}
