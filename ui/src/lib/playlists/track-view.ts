// Pure rules of the track-list view of the playlist, liked and recent pages: its sort, the
// order play-all and shuffle hand to the queue, the hero's covers, and the fingerprint that
// reloads a playlist page.
import type { Column } from '$lib/tracks/columns';
import type { TrackRow } from '$lib/tracks/row';
import { sortRows, type SortDirection } from '$lib/tracks/sort';
import { shuffled } from '$lib/tracks/queue-items';

/** The keys of the sort menu; the table's headers may set any column key. */
export const VIEW_SORT_KEYS = ['order', 'title', 'artist', 'album'] as const;

export interface ViewSort {
	key: string;
	direction: SortDirection;
}

export const INITIAL_VIEW_SORT: ViewSort = { key: 'order', direction: 'asc' };

/** The menu's choice: the active key flips the direction, another key starts ascending. */
export function chooseViewSort(current: ViewSort, key: string): ViewSort {
	if (key === current.key) return { key, direction: current.direction === 'asc' ? 'desc' : 'asc' };
	return { key, direction: 'asc' };
}

/** The rows as shown: "order" keeps (or reverses) the order received, other keys sort by column. */
export function viewRows<R extends TrackRow>(rows: readonly R[], sort: ViewSort, columns: readonly Column[], locale: string): R[] {
	if (sort.key === 'order') return sort.direction === 'desc' ? [...rows].reverse() : [...rows];
	return sortRows(rows, sort.key, sort.direction, columns, locale);
}

/** The table's sort key: none in "order" mode. */
export const tableSortKey = (sort: ViewSort): string | null => (sort.key === 'order' ? null : sort.key);

/** Shuffle plays a permutation of the rows in the order received, whatever is shown. */
export function shuffleOrder<R>(received: readonly R[], random: () => number = Math.random): R[] {
	return shuffled(received, random);
}

/** The first `n` distinct non-empty thumbnails, in row order. */
export function heroCovers(rows: readonly Pick<TrackRow, 'thumbnail_path'>[], n = 4): string[] {
	const out: string[] = [];
	for (const row of rows) {
		const path = row.thumbnail_path;
		if (path && !out.includes(path)) out.push(path);
		if (out.length >= n) break;
	}
	return out;
}

/** The sum of the rows' durations, seconds. */
export const totalDuration = (rows: readonly Pick<TrackRow, 'duration'>[]): number =>
	rows.reduce((sum, row) => sum + (Number(row.duration) || 0), 0);

/** Titles up to this length take the large type. */
export const LARGE_TITLE_MAX = 24;
export const largeTitle = (title: string): boolean => [...title].length <= LARGE_TITLE_MAX;

/** The text whose change reloads a playlist page; null without a record. */
export function playlistFingerprint(record: { updated_at: string; track_count: number } | null | undefined): string | null {
	return record ? `${record.updated_at}|${record.track_count}` : null;
}

/** Remembers the first fingerprint seen for an id; answers whether a later one asks for a reload. */
export function fingerprintWatch() {
	let id: number | null = null;
	let seen: string | null = null;
	return (forId: number, print: string | null): boolean => {
		if (print === null) return false;
		if (forId !== id || seen === null) {
			id = forId;
			seen = print;
			return false;
		}
		if (print === seen) return false;
		seen = print;
		return true;
	};
}

/** Track id → playlist item id, from the playlist's item records. */
export function itemIdsByTrack(items: readonly { library_track_id?: string | null; playlist_item_id?: number | null }[] | null | undefined): Map<string, number> {
	const map = new Map<string, number>();
	for (const item of items ?? []) {
		if (item.library_track_id != null && typeof item.playlist_item_id === 'number') map.set(String(item.library_track_id), item.playlist_item_id);
	}
	return map;
}

/** The distinct non-empty paths of records, in order. */
export function distinctPaths(records: readonly { path?: string | null }[]): string[] {
	const seen = new Set<string>();
	for (const r of records) if (r.path && !seen.has(r.path)) seen.add(r.path);
	return [...seen];
}

/** For each path in order: the library's row of that path, else the fallback built from its record. */
export function rowsForPaths<Rec extends { path?: string | null }>(
	paths: readonly string[],
	views: readonly TrackRow[],
	records: readonly Rec[],
	fallback: (record: Rec) => TrackRow
): TrackRow[] {
	const byPath = new Map<string, TrackRow>();
	for (const v of views) if (v.path && !byPath.has(v.path)) byPath.set(v.path, v);
	const recordOf = new Map<string, Rec>();
	for (const r of records) if (r.path && !recordOf.has(r.path)) recordOf.set(r.path, r);
	return paths.map((p) => byPath.get(p) ?? fallback(recordOf.get(p) ?? ({ path: p } as Rec)));
}
