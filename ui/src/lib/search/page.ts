// The search page's model: the lists by kind, the top result, the tabs and the overview's slices.
import type { MergedResult } from './merge';

export const SECTION_KINDS = ['tracks', 'albums', 'artists', 'composers'] as const;
export type SectionKind = (typeof SECTION_KINDS)[number];
export type SearchTab = 'all' | SectionKind;

export type SearchLists = Record<SectionKind, MergedResult[]>;

const TYPE_OF: Record<SectionKind, string> = { tracks: 'track', albums: 'album', artists: 'artist', composers: 'composer' };

export function searchLists(merged: readonly MergedResult[]): SearchLists {
	const of = (kind: SectionKind) => merged.filter((r) => r.result_type === TYPE_OF[kind]);
	return { tracks: of('tracks'), albums: of('albums'), artists: of('artists'), composers: of('composers') };
}

export const resultCount = (lists: SearchLists) => SECTION_KINDS.reduce((n, k) => n + lists[k].length, 0);

/** The first album, else the first track, else the first artist, else the first composer. */
export function topResult(lists: SearchLists): MergedResult | null {
	return lists.albums[0] ?? lists.tracks[0] ?? lists.artists[0] ?? lists.composers[0] ?? null;
}

/** "all" then each kind that found something; none without any result. */
export function searchTabs(lists: SearchLists): SearchTab[] {
	if (resultCount(lists) === 0) return [];
	return ['all', ...SECTION_KINDS.filter((k) => lists[k].length > 0)];
}

export interface OverviewSection {
	kind: SectionKind;
	shown: MergedResult[];
	total: number;
	/** The list is longer than the section shows. */
	seeAll: boolean;
}

export interface Overview {
	top: MergedResult | null;
	/** The tracks beside the top result ("side") or under it ("under"); none without tracks. */
	tracks: OverviewSection | null;
	tracksPlace: 'side' | 'under' | null;
	/** Albums, artists and composers, each when not empty. */
	others: OverviewSection[];
}

export const OVERVIEW_SIDE_TRACKS = 5;
export const OVERVIEW_UNDER_TRACKS = 8;
export const OVERVIEW_CARDS = 6;

const section = (kind: SectionKind, list: MergedResult[], n: number): OverviewSection => ({
	kind,
	shown: list.slice(0, n),
	total: list.length,
	seeAll: list.length > n
});

export function overview(lists: SearchLists): Overview {
	const top = topResult(lists);
	const under = top?.result_type === 'track';
	const tracks = lists.tracks.length > 0 ? section('tracks', lists.tracks, under ? OVERVIEW_UNDER_TRACKS : OVERVIEW_SIDE_TRACKS) : null;
	const others = (['albums', 'artists', 'composers'] as const)
		.filter((k) => lists[k].length > 0)
		.map((k) => section(k, lists[k], OVERVIEW_CARDS));
	return { top, tracks, tracksPlace: tracks ? (under ? 'under' : 'side') : null, others };
}

export type SearchBody = 'loading' | 'empty' | SearchTab;

/** What the body shows: loading with nothing yet, nothing found, else the tab. */
export function searchBody(loading: boolean, lists: SearchLists, tab: SearchTab): SearchBody {
	const count = resultCount(lists);
	if (loading && count === 0) return 'loading';
	if (count === 0) return 'empty';
	return tab;
}
