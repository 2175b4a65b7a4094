// The album page's natural track order and its disc groups.
import { sharedCollator } from '$lib/library/sort-key';
import type { TrackRow } from '$lib/tracks/row';

const numbered = (t: TrackRow) => typeof t.track_number === 'number' && t.track_number > 0;
const disc = (t: TrackRow) => (typeof t.disc_number === 'number' && t.disc_number > 0 ? t.disc_number : 1);
const fileName = (t: TrackRow) => t.filename ?? (t.path ?? '').split('/').pop() ?? '';

/** Disc, number (missing last), file name. */
export function discOrder<T extends TrackRow>(tracks: readonly T[], locale = 'fr'): T[] {
	const c = sharedCollator(locale);
	const number = (t: TrackRow) => (numbered(t) ? (t.track_number as number) : 10_000);
	return [...tracks].sort((a, b) => disc(a) - disc(b) || number(a) - number(b) || c.compare(fileName(a), fileName(b)));
}

/** The backend's order when every track has a number; else disc, number (missing last), file name. */
export function naturalOrder<T extends TrackRow>(tracks: readonly T[], locale = 'fr'): T[] {
	return tracks.every(numbered) ? [...tracks] : discOrder(tracks, locale);
}

/** One group per disc, in order, when the tracks span more than one disc; else none. */
export function discGroups<T extends TrackRow>(tracks: readonly T[]): { disc: number; tracks: T[] }[] {
	const groups: { disc: number; tracks: T[] }[] = [];
	for (const t of tracks) {
		const d = disc(t);
		const last = groups.at(-1);
		if (last && last.disc === d) last.tracks.push(t);
		else groups.push({ disc: d, tracks: [t] });
	}
	return new Set(groups.map((g) => g.disc)).size > 1 ? groups : [];
}

export const isUnnumbered = (t: TrackRow) => !numbered(t);
