// The show page's episode logic: the resume candidate, the visible list by filter and order,
// its month groups and the paging by 60.
import type { Episode } from './types';

export const PAGE_SIZE = 60;

export type EpisodeFilter = 'all' | 'unplayed';

/** What the show page reads of an episode. */
export type ShowEpisode = Episode & { season?: number | null; episode?: number | null };

const started = (e: Episode) => !e.played && (e.position ?? 0) > 0;

/** The first started unplayed episode, else the first unplayed, else the first; none when empty. */
export function resumeCandidate<E extends Episode>(episodes: readonly E[]): E | null {
	return episodes.find(started) ?? episodes.find((e) => !e.played) ?? episodes[0] ?? null;
}

/** Unplayed, started, and not at its end (a missing duration never ends it). */
export function isResumable(e: Episode | null | undefined): boolean {
	if (!e || !started(e)) return false;
	return typeof e.duration !== 'number' || e.duration <= 0 || e.duration > e.position;
}

/** The listened fraction, at most 1; over the position itself when the duration is missing. */
export function listened(e: Episode): number {
	const position = e.position ?? 0;
	if (position <= 0) return 0;
	const whole = typeof e.duration === 'number' && e.duration > 0 ? e.duration : position;
	return Math.min(1, position / whole);
}

/** Seconds left, never negative; null when the duration is missing. */
export function secondsLeft(e: Episode): number | null {
	if (typeof e.duration !== 'number' || e.duration <= 0) return null;
	return Math.max(0, e.duration - (e.position ?? 0));
}

/** An episode between its start and its end, unplayed: it shows a progress bar. */
export function inProgress(e: Episode): boolean {
	return started(e) && typeof e.duration === 'number' && e.position < e.duration;
}

/** The episodes under the filter and the order (the loaded order is newest first). */
export function visibleEpisodes<E extends Episode>(episodes: readonly E[], filter: EpisodeFilter, oldestFirst: boolean): E[] {
	const kept = filter === 'unplayed' ? episodes.filter((e) => !e.played) : [...episodes];
	return oldestFirst ? kept.reverse() : kept;
}

/** How many the "more" button adds: 60, or what is left when fewer. */
export function moreCount(total: number, shown: number): number {
	return Math.max(0, Math.min(PAGE_SIZE, total - shown));
}

export interface MonthGroup<E> {
	/** The year and month ("2026-12"), or "" for the undated. */
	month: string;
	/** A key unique among the groups (the same month may come twice). */
	key: string;
	episodes: E[];
}

const monthOf = (e: Episode): string => {
	const m = /^\d{4}-\d{2}/.exec(e.published_at ?? '');
	return m ? m[0] : '';
};

/** Runs of consecutive episodes of the same month. */
export function monthGroups<E extends Episode>(list: readonly E[]): MonthGroup<E>[] {
	const groups: MonthGroup<E>[] = [];
	for (const e of list) {
		const month = monthOf(e);
		const last = groups.at(-1);
		if (last && last.month === month) last.episodes.push(e);
		else groups.push({ month, key: `${month || 'undated'}-${groups.length}`, episodes: [e] });
	}
	return groups;
}

const titles = new Map<string, Intl.DateTimeFormat>();

/** The month's long name and the year in the language, in UTC; null for the undated group. */
export function monthTitle(month: string, locale: string): string | null {
	const m = /^(\d{4})-(\d{2})$/.exec(month);
	if (!m) return null;
	let format = titles.get(locale);
	if (!format) {
		format = new Intl.DateTimeFormat(locale, { month: 'long', year: 'numeric', timeZone: 'UTC' });
		titles.set(locale, format);
	}
	const text = format.format(Date.UTC(Number(m[1]), Number(m[2]) - 1, 1));
	return text.charAt(0).toLocaleUpperCase(locale) + text.slice(1);
}

/** True when the old or the new player path is one of these episodes'. */
export function touchesShow(episodes: readonly Episode[], before: string | null, after: string | null): boolean {
	return episodes.some((e) => !!e.path && (e.path === before || e.path === after));
}

/** The episode marked played or unplayed as the backend leaves it. */
export function marked<E extends Episode>(e: E, played: boolean): E {
	return { ...e, played, is_new: false, position: 0 };
}

const SAME_FIELDS = ['title', 'summary', 'published_at', 'duration', 'position', 'played', 'is_new', 'file_path', 'path', 'season', 'episode'] as const;

/** The fresh list, keeping the former object of every episode whose fields did not change. */
export function mergeEpisodes<E extends ShowEpisode>(former: readonly E[], fresh: readonly E[]): E[] {
	const byId = new Map(former.map((e) => [e.id, e]));
	return fresh.map((e) => {
		const old = byId.get(e.id);
		return old && SAME_FIELDS.every((f) => old[f] === e[f]) ? old : e;
	});
}
