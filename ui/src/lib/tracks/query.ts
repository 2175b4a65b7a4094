// The tracks list's query for the backend, its stored sort and density, and the sort menu.
import { readStorage, writeStorage } from '$lib/storage';
import type { SortDirection } from './sort';
import type { Density } from './widths';

/** Typing settles this long before the filter applies. */
export const FILTER_DELAY_MS = 300;
/** The filter applies from this many characters. */
export const FILTER_MIN = 2;
/** Rows "Tout lire" plays. */
export const PLAY_ALL_LIMIT = 1000;

export interface TrackFilters {
	text: string;
	hires: boolean;
	lossless: boolean;
	favorites: boolean;
	noCover: boolean;
	genre: string | null;
}

export const NO_FILTERS: TrackFilters = { text: '', hires: false, lossless: false, favorites: false, noCover: false, genre: null };

export interface TrackSortState {
	tri: string;
	sens: SortDirection;
}

export const DEFAULT_SORT: TrackSortState = { tri: 'title', sens: 'asc' };

/** The search text as the backend gets it: trimmed, from two characters on, else null. */
export function filterText(typed: string): string | null {
	const s = typed.trim();
	return s.length >= FILTER_MIN ? s : null;
}

export const qualityFilter = (f: Pick<TrackFilters, 'hires' | 'lossless'>): 'hires' | 'lossless' | null =>
	f.hires ? 'hires' : f.lossless ? 'lossless' : null;

export const hasFilters = (f: TrackFilters) => filterText(f.text) !== null || f.hires || f.lossless || f.favorites || f.noCover || f.genre !== null;

/** The filter fields shared by the page query and the letter offsets. */
export function filterFields(f: TrackFilters) {
	return {
		filter: filterText(f.text),
		missingCover: f.noCover,
		quality: qualityFilter(f),
		favorites: f.favorites,
		genre: f.genre
	};
}

export function pageQuery(libraryId: number, sort: TrackSortState, f: TrackFilters, offset: number, limit: number) {
	return { libraryId, sortBy: sort.tri, sortDir: sort.sens, ...filterFields(f), offset, limit };
}

export function letterQuery(libraryId: number, sort: TrackSortState, f: TrackFilters) {
	return { libraryId, sortDir: sort.sens, ...filterFields(f) };
}

export const MENU_SORTS: [string, string][] = [
	['title', 'tracks_view.sort_title'],
	['artist', 'tracks_view.sort_artist'],
	['album', 'tracks_view.sort_album'],
	['rating', 'tracks_view.sort_rating'],
	['duration', 'tracks_view.sort_duration'],
	['date', 'tracks_view.sort_added']
];

/** The sort key as the menu names it: without "tag:" and a following "custom:". */
export function sortLabelKey(key: string): string {
	let k = key.startsWith('tag:') ? key.slice(4) : key;
	if (k.startsWith('custom:')) k = k.slice(7);
	return k;
}

export function readSort(): TrackSortState {
	try {
		const v = JSON.parse(readStorage('morceaux:tri') ?? 'null');
		if (v && typeof v.tri === 'string' && v.tri !== '' && (v.sens === 'asc' || v.sens === 'desc')) return { tri: v.tri, sens: v.sens };
	} catch {
		// the default below
	}
	return DEFAULT_SORT;
}

export const writeSort = (s: TrackSortState) => writeStorage('morceaux:tri', JSON.stringify(s));

export function readDensity(): Density {
	try {
		return JSON.parse(readStorage('morceaux:densite') ?? '""') === 'detaille' ? 'detailed' : 'compact';
	} catch {
		return 'compact';
	}
}

export const writeDensity = (d: Density) => writeStorage('morceaux:densite', JSON.stringify(d === 'detailed' ? 'detaille' : 'compact'));

const DETAILED_HIDDEN = new Set(['album', 'quality', 'year', 'audio_format', 'bits_per_sample', 'sample_rate']);

/** The stored columns without the artist, and in detailed density without what the title cell shows. */
export function listColumns(stored: readonly string[], density: Density): string[] {
	return stored.filter((k) => k !== 'artist' && (density !== 'detailed' || !DETAILED_HIDDEN.has(k)));
}

/** Applies typed text once typing settles, only when the text the backend would get changes. */
export function settledFilter(apply: (typed: string) => void, delay = FILTER_DELAY_MS) {
	let timer: ReturnType<typeof setTimeout> | undefined;
	let applied: string | null = null;
	return {
		type(typed: string) {
			clearTimeout(timer);
			timer = setTimeout(() => {
				const next = filterText(typed);
				if (next === applied) return;
				applied = next;
				apply(typed);
			}, delay);
		},
		/** Forgets pending text; `typed` is what now applies. */
		reset(typed = '') {
			clearTimeout(timer);
			applied = filterText(typed);
		}
	};
}
