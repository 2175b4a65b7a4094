// The years overview and the decade page: dated albums grouped by decade and year, decade
// labels and hues, the stored order and the decade route.
import { sharedCollator, sortKey } from '$lib/library/sort-key';
import { readStorage, writeStorage } from '$lib/storage';
import type { AlbumView } from '$lib/stores/library';

/** The first year that counts as dated. */
export const FIRST_DATED_YEAR = 1900;

/** Whether a year is a real release year. */
export function isDated(year: number | null | undefined): year is number {
	return typeof year === 'number' && Number.isFinite(year) && year >= FIRST_DATED_YEAR;
}

/** The album's year as a number, null when it has none. */
export function albumYear(album: AlbumView | { year?: unknown }): number | null {
	const y = album.year;
	if (typeof y === 'number') return Number.isFinite(y) ? Math.trunc(y) : null;
	if (typeof y !== 'string') return null;
	const m = /^\s*(\d{4})/.exec(y);
	return m ? Number(m[1]) : null;
}

export function decadeOf(year: number): number {
	return Math.floor(year / 10) * 10;
}

/** "80" for the 1980s (decades 1920 to 1990), the full number otherwise ("2000", "1910"). */
export function decadeLabel(decade: number): string {
	return decade >= 1920 && decade <= 1990 ? String(decade % 100).padStart(2, '0') : String(decade);
}

/** 47 degrees per decade, from 0 for the 1950s. */
export function decadeHue(decade: number): number {
	const h = ((decade - 1950) / 10) * 47 + 360;
	return ((h % 360) + 360) % 360;
}

export type YearsOrder = 'recent' | 'ancien';
export const YEARS_ORDER_STORAGE_KEY = 'annees:ordre';

export function readYearsOrder(): YearsOrder {
	return readStorage(YEARS_ORDER_STORAGE_KEY) === 'ancien' ? 'ancien' : 'recent';
}

export function writeYearsOrder(order: YearsOrder): void {
	writeStorage(YEARS_ORDER_STORAGE_KEY, order);
}

const text = (v: unknown) => (typeof v === 'string' ? v : v === null || v === undefined ? '' : String(v));

/** By year in the chosen direction, then artist, then title key. */
export function sortAlbumsByYear<A extends AlbumView>(albums: readonly A[], order: YearsOrder, locale = 'fr'): A[] {
	const c = sharedCollator(locale);
	const sign = order === 'ancien' ? 1 : -1;
	const keyed = albums.map((album) => ({ album, year: albumYear(album) ?? 0, artist: text(album.artist), key: sortKey(text(album.title)) }));
	keyed.sort((a, b) => sign * (a.year - b.year) || c.compare(a.artist, b.artist) || c.compare(a.key, b.key));
	return keyed.map((k) => k.album);
}

export interface DecadeGroup<A extends AlbumView = AlbumView> {
	decade: number;
	albums: A[];
	/** The decade's albums per year, the years in the chosen direction. */
	byYear: Map<number, A[]>;
	tracks: number;
	/** Distinct artists, by artist id, else by name. */
	artists: number;
}

/** The dated albums by decade in the chosen direction (albums ordered as `sortAlbumsByYear`), and the undated count. */
export function groupDecades<A extends AlbumView>(
	albums: readonly A[],
	order: YearsOrder,
	locale = 'fr'
): { decades: DecadeGroup<A>[]; undated: number } {
	const byDecade = new Map<number, A[]>();
	let undated = 0;
	for (const album of albums) {
		const year = albumYear(album);
		if (!isDated(year)) {
			undated++;
			continue;
		}
		const decade = decadeOf(year);
		const list = byDecade.get(decade);
		if (list) list.push(album);
		else byDecade.set(decade, [album]);
	}
	const sign = order === 'ancien' ? 1 : -1;
	const decades = [...byDecade.entries()]
		.sort(([a], [b]) => sign * (a - b))
		.map(([decade, list]): DecadeGroup<A> => {
			const sorted = sortAlbumsByYear(list, order, locale);
			const byYear = new Map<number, A[]>();
			const artists = new Set<string>();
			let tracks = 0;
			for (const album of sorted) {
				const year = albumYear(album)!;
				const same = byYear.get(year);
				if (same) same.push(album);
				else byYear.set(year, [album]);
				tracks += Number(album.total_tracks) || 0;
				const id = text(album.artist_id);
				artists.add(id !== '' ? `id:${id}` : `name:${text(album.artist)}`);
			}
			return { decade, albums: sorted, byYear, tracks, artists: artists.size };
		});
	return { decades, undated };
}

/** The decade and chosen year of the decade page; null when the parameter is not a dated year. */
export function parseDecadeRoute(param: string, annee: string | null): { decade: number; year: number | null } | null {
	if (!/^\s*\d+\s*$/.test(param)) return null;
	const value = Number(param);
	if (!isDated(value)) return null;
	const decade = decadeOf(value);
	const chosen = annee !== null && /^\s*\d+\s*$/.test(annee) ? Number(annee) : null;
	const year = chosen !== null && chosen >= decade && chosen <= decade + 9 ? chosen : null;
	return { decade, year };
}
