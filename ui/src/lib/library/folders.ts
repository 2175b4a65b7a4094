// The folder browser's pure parts: the breadcrumb trail, the shown crumbs, sorts at the root and
// inside a folder, folder states, and what a file tile or row shows.
import { searchFold } from '$lib/search/fold';
import { qualityTier, type QualityTier } from '$lib/tracks/quality';
import type { TrackRow } from '$lib/tracks/row';
import { compareTitles, sharedCollator } from './sort-key';

export interface Crumb {
	name: string;
	path: string;
}

/** A watched folder as `get_library_dirs` gives it. */
export interface WatchedFolder {
	id: string;
	path: string;
	name: string;
	total_files?: number;
	total_size?: number;
	last_scan_at?: string | null;
	scan_status?: string;
	scan_error?: string | null;
}

export interface FolderPreview {
	covers?: string[];
	track_count?: number;
	album_count?: number;
	best_format?: string | null;
	best_bits?: number | null;
	best_rate?: number | null;
}

/** One entry of `list_directory`. */
export interface FolderEntry {
	name: string;
	path: string;
	is_dir: boolean;
	size?: number;
	extension?: string | null;
	title?: string | null;
	artist?: string | null;
	duration?: number | null;
	thumbnail_path?: string | null;
	track_id?: string | null;
	preview?: FolderPreview | null;
}

/** Opening `crumb`: cut back to it when in the trail, else the trail grows by it. */
export function openCrumb(trail: readonly Crumb[], crumb: Crumb): Crumb[] {
	const at = trail.findIndex((c) => c.path === crumb.path);
	return at >= 0 ? trail.slice(0, at + 1) : [...trail, crumb];
}

export type ShownCrumbs = { kind: 'all'; crumbs: Crumb[] } | { kind: 'cut'; first: Crumb; hidden: Crumb[]; last: Crumb[] };

/** Up to four crumbs all; more: the first, the hidden ones behind an ellipsis, the last two. */
export function shownCrumbs(trail: readonly Crumb[]): ShownCrumbs {
	if (trail.length <= 4) return { kind: 'all', crumbs: [...trail] };
	return { kind: 'cut', first: trail[0], hidden: trail.slice(1, -2), last: trail.slice(-2) };
}

/** The crumb above the current one, or null for the root. */
export const parentCrumb = (trail: readonly Crumb[]): Crumb | null => (trail.length >= 2 ? trail[trail.length - 2] : null);

export type FolderSort = 'name' | 'files' | 'size' | 'scan';
export const ROOT_SORTS: FolderSort[] = ['name', 'files', 'size', 'scan'];
export const INNER_SORTS: FolderSort[] = ['name', 'size'];

/** Inside a folder a sort only the root offers counts as name. */
export const effectiveSort = (sort: FolderSort, atRoot: boolean): FolderSort => (atRoot || INNER_SORTS.includes(sort) ? sort : 'name');

/** The watched folders matching `filter` (name or path, in the search fold), in `sort` order. */
export function rootFolders(folders: readonly WatchedFolder[], filter: string, sort: FolderSort, locale = 'fr'): WatchedFolder[] {
	const f = searchFold(filter.trim());
	const shown = folders.filter((d) => f === '' || searchFold(d.name).includes(f) || searchFold(d.path).includes(f));
	const byName = (a: WatchedFolder, b: WatchedFolder) => compareTitles(a.name, b.name, locale);
	const order: Record<FolderSort, (a: WatchedFolder, b: WatchedFolder) => number> = {
		name: byName,
		files: (a, b) => (b.total_files ?? 0) - (a.total_files ?? 0) || byName(a, b),
		size: (a, b) => (b.total_size ?? 0) - (a.total_size ?? 0) || byName(a, b),
		scan: (a, b) => (b.last_scan_at ?? '').localeCompare(a.last_scan_at ?? '') || byName(a, b)
	};
	return shown.sort(order[sort]);
}

/** A folder's entries whose name matches `filter` in the search fold: folders first, larger first by size, then by name. */
export function folderEntries(entries: readonly FolderEntry[], filter: string, sort: FolderSort, locale = 'fr'): FolderEntry[] {
	const f = searchFold(filter.trim());
	const c = sharedCollator(locale);
	return entries
		.filter((e) => f === '' || searchFold(e.name).includes(f))
		.sort((a, b) => Number(b.is_dir) - Number(a.is_dir) || (sort === 'size' ? (b.size ?? 0) - (a.size ?? 0) : 0) || c.compare(a.name, b.name));
}

export type FolderState = 'unavailable' | 'scanning' | 'error' | 'ok';

export function folderState(d: Pick<WatchedFolder, 'scan_status' | 'scan_error'>): FolderState {
	if (d.scan_status === 'error' && d.scan_error === 'unavailable') return 'unavailable';
	if (d.scan_status === 'scanning') return 'scanning';
	if (d.scan_status === 'error') return 'error';
	return 'ok';
}

export const STATE_KEYS: Record<FolderState, string> = {
	unavailable: 'library_head.status_unavailable',
	scanning: 'library_head.status_scanning',
	error: 'library_head.status_error',
	ok: 'library_head.status_ok'
};

/** The tier of a file by its extension alone; dsf and dff count as Hi-Res. */
export function fileTier(extension: string | null | undefined): QualityTier {
	const ext = (extension ?? '').toLowerCase();
	if (ext === 'dsf' || ext === 'dff') return 'hires';
	return qualityTier({ extension: ext });
}

/** The extension as a tile shows it: at most five characters, upper-cased. */
export const extensionBadge = (extension: string | null | undefined) => (extension ?? '').slice(0, 5).toUpperCase();

/** The tag title, else the file name without its extension. */
export function entryTitle(e: Pick<FolderEntry, 'name' | 'title'>): string {
	if (e.title && e.title.trim() !== '') return e.title;
	const dot = e.name.lastIndexOf('.');
	return dot > 0 ? e.name.slice(0, dot) : e.name;
}

/** A file as a track row: its track id, else its path, as its id. */
export function entryRow(e: FolderEntry): TrackRow {
	return { id: e.track_id ? String(e.track_id) : e.path, path: e.path, title: e.title || e.name, artist: e.artist ?? null, duration: e.duration ?? null, thumbnail_path: e.thumbnail_path ?? null };
}

/** How a mosaic lays out: one cover, two, three, or four. */
export const mosaicCovers = (covers: readonly string[] | undefined) => (covers ?? []).slice(0, 4);
