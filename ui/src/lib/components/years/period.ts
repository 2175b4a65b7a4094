// The decade page's pure parts and loader: the view chosen by `vue`, album and track sorts, the
// compact rows' subtitle and the tracks of a period (newest load wins).
import { writable } from 'svelte/store';
import { errorText, invoke } from '$lib/bridge';
import type { Direction, TrackSortState } from '$lib/library/artist-groups';
import { sharedCollator, sortKey } from '$lib/library/sort-key';
import type { AlbumView } from '$lib/stores/library';
import { selectionStore } from '$lib/stores/selection';
import type { TrackRow } from '$lib/tracks/row';
import { clearTagCache } from '$lib/tracks/tag-cache';
import { albumYear, sortAlbumsByYear } from '$lib/years/decades';

export type PeriodView = 'albums' | 'morceaux' | 'artistes';
export const VIEW_PARAM = 'vue';
export const YEAR_PARAM = 'annee';

/** The view asked by the query parameter; albums without one (or with an unknown one). */
export function periodView(param: string | null | undefined): PeriodView {
	return param === 'morceaux' || param === 'artistes' ? param : 'albums';
}

/** The search part of the page's address with one parameter set, or removed when null. */
export function withParam(search: string, name: string, value: string | null): string {
	const params = new URLSearchParams(search);
	if (value === null) params.delete(name);
	else params.set(name, value);
	const text = params.toString();
	return text ? `?${text}` : '';
}

const yearOf = (v: unknown) => parseInt(String(v ?? ''), 10) || 0;

export type PeriodAlbumSort = 'year' | 'title' | 'artist';

const text = (v: unknown) => (typeof v === 'string' ? v : v == null ? '' : String(v));

/** Year (newest first, then artist, then title), title, or artist (then newest first, then title). */
export function sortPeriodAlbums<A extends AlbumView>(albums: readonly A[], sort: PeriodAlbumSort, locale = 'fr'): A[] {
	if (sort === 'year') return sortAlbumsByYear(albums, 'recent', locale);
	const c = sharedCollator(locale);
	const byKey = (a: unknown, b: unknown) => c.compare(sortKey(text(a)), sortKey(text(b)));
	const newest = (a: A, b: A) => (albumYear(b) ?? 0) - (albumYear(a) ?? 0);
	const order = sort === 'title' ? (a: A, b: A) => byKey(a.title, b.title) || newest(a, b) : (a: A, b: A) => byKey(a.artist, b.artist) || newest(a, b) || byKey(a.title, b.title);
	return [...albums].sort(order);
}

export type PeriodTrackSort = 'year' | 'title' | 'artist' | 'added';
export const DEFAULT_PERIOD_TRACK_SORT: TrackSortState<PeriodTrackSort> = { key: 'year', direction: 'desc' };

/** The current key flips its direction; a new key starts descending for year and date added. */
export function choosePeriodSort(current: TrackSortState<PeriodTrackSort>, key: PeriodTrackSort): TrackSortState<PeriodTrackSort> {
	if (key === current.key) return { key, direction: current.direction === 'asc' ? 'desc' : 'asc' };
	const direction: Direction = key === 'year' || key === 'added' ? 'desc' : 'asc';
	return { key, direction };
}

const artistOf = (t: TrackRow) => t.artist_name ?? t.artist ?? '';

/** Year, title, artist or date added in the chosen direction, then title; stable. */
export function sortPeriodTracks<T extends TrackRow>(tracks: readonly T[], sort: TrackSortState<PeriodTrackSort>, locale = 'fr'): T[] {
	const c = sharedCollator(locale);
	const sign = sort.direction === 'desc' ? -1 : 1;
	const byKey = (a: string | null | undefined, b: string | null | undefined) => c.compare(sortKey(a), sortKey(b));
	const first: Record<PeriodTrackSort, (a: T, b: T) => number> = {
		year: (a, b) => yearOf(a.year) - yearOf(b.year),
		title: (a, b) => byKey(a.title, b.title),
		artist: (a, b) => byKey(artistOf(a), artistOf(b)),
		added: (a, b) => (a.created_at ?? '').localeCompare(b.created_at ?? '')
	};
	const keyed = tracks.map((t, i) => ({ t, i }));
	keyed.sort((a, b) => sign * first[sort.key](a.t, b.t) || (sort.key === 'title' ? 0 : byKey(a.t.title, b.t.title)) || a.i - b.i);
	return keyed.map((k) => k.t);
}

/** The compact row's subtitle: artist, album and the year's first four characters. */
export function trackSubtitle(row: TrackRow): string | null {
	const year = row.year == null ? '' : String(row.year).slice(0, 4);
	return [artistOf(row), row.album ?? '', year].filter(Boolean).join(' · ') || null;
}

export interface PeriodRange {
	libraryId: number;
	debut: number;
	fin: number;
}

export const rangeKey = (r: PeriodRange) => `${r.libraryId}|${r.debut}|${r.fin}`;

export interface PeriodPageState {
	/** The range of the tracks below, as `rangeKey` gives it. */
	key: string | null;
	/** null until the first answer. */
	tracks: TrackRow[] | null;
	error: boolean;
}

export function createPeriodPage() {
	const state = writable<PeriodPageState>({ key: null, tracks: null, error: false });
	let generation = 0;

	/** Loads the period's tracks; resolves false when a newer load overtook it. */
	async function load(range: PeriodRange): Promise<boolean> {
		const mine = ++generation;
		const key = rangeKey(range);
		selectionStore.stop();
		clearTagCache();
		state.update((s) => (s.key === key ? { ...s, error: false } : { key, tracks: null, error: false }));
		try {
			const tracks = await invoke<TrackRow[] | null>('get_tracks_by_years', { ...range });
			if (mine !== generation) return false;
			state.set({ key, tracks: Array.isArray(tracks) ? tracks : [], error: false });
		} catch (e) {
			if (mine !== generation) return false;
			console.error('[période] chargement :', errorText(e));
			state.set({ key, tracks: null, error: true });
		}
		return true;
	}

	return { subscribe: state.subscribe, load };
}
