// What the sidebar shows of the podcasts: the row's subtitle and covers, when it is active,
// and the favourite shows below it.
import { formatNumber } from '$lib/i18n/format';
import { compareTitles } from '$lib/library/sort-key';
import type { Subscription } from './types';

type Translate = (key: string) => string;

export const newEpisodes = (list: readonly Subscription[]): number => list.reduce((n, p) => n + (p.new_count > 0 ? p.new_count : 0), 0);

/** New episodes when there are some, else the number of shows. */
export function podcastsSubtitle(list: readonly Subscription[], t: Translate, locale: string): string {
	const fresh = newEpisodes(list);
	if (fresh > 0) return `${formatNumber(fresh, locale)} ${t(fresh === 1 ? 'podcasts.new_one' : 'podcasts.new_n')}`;
	return `${formatNumber(list.length, locale)} ${t(list.length === 1 ? 'podcasts.count_one' : 'podcasts.count_n')}`;
}

export const favouriteShows = (list: readonly Subscription[], locale: string): Subscription[] =>
	list.filter((p) => p.pinned).sort((a, b) => compareTitles(a.title, b.title, locale));

/** Active on any podcast path but a favourite show's own page. */
export function podcastsRowActive(pathname: string, list: readonly Subscription[]): boolean {
	if (pathname !== '/podcasts' && !pathname.startsWith('/podcasts/')) return false;
	const id = /^\/podcasts\/(\d+)\/?$/.exec(pathname)?.[1];
	return !(id && list.some((p) => p.pinned && String(p.id) === id));
}

export const showCovers = (list: readonly Subscription[]): string[] =>
	list.map((p) => p.cover_path).filter((c): c is string => !!c).slice(0, 4);
