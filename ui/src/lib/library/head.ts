// The library head's figures, its scan line and status, and the Manage menu's texts, as pure
// functions of what the head knows.
import type { Translate } from '$lib/i18n';
import { formatNumber, i18nKey, plural } from '$lib/i18n';
import type { LibraryTab } from '$lib/stores/settings-defaults';
import type { AlbumView, HeadFigure, Library } from '$lib/stores/library';

/** A watched folder as `get_library_dirs` gives it. */
export interface LibraryFolder {
	id: string;
	path: string;
	total_size?: number;
	last_scan_at?: string | null;
	scan_status?: string;
}

const TRACKS = { un: i18nKey('library_head.tracks_one'), plusieurs: i18nKey('library_head.tracks_n') };
const ALBUMS = { un: i18nKey('library_head.albums_one'), plusieurs: i18nKey('library_head.albums_n') };
const ARTISTS = { un: i18nKey('library_head.artists_one'), plusieurs: i18nKey('library_head.artists_n') };

/**
 * The figures of the head, in display order, leaving out zero counts: the page's own when it
 * gave some, else tracks, albums, artists on the tracks section, artists, albums, tracks on the
 * artists section, albums, artists, tracks elsewhere.
 */
export function headFigures(
	section: LibraryTab | null,
	library: Pick<Library, 'total_albums' | 'total_artists'>,
	tracks: number,
	chiffres: HeadFigure[] | null
): HeadFigure[] {
	const t = { n: tracks, ...TRACKS };
	const al = { n: library.total_albums ?? 0, ...ALBUMS };
	const ar = { n: library.total_artists ?? 0, ...ARTISTS };
	const order = chiffres ?? (section === 'tracks' ? [t, al, ar] : section === 'artists' ? [ar, al, t] : [al, ar, t]);
	return order.filter((f) => f.n !== 0);
}

/** "12 albums", the count in the locale's digits, singular for exactly 1. */
export function figureText(figure: HeadFigure, locale: string, tr: Translate): { count: string; unit: string } {
	return { count: formatNumber(figure.n, locale), unit: tr(figure.n === 1 ? figure.un : figure.plusieurs) };
}

/** The newest scan time of the folders (those never scanned are ignored), or null. */
export function newestScan(folders: readonly LibraryFolder[]): string | null {
	let best: { at: string; ms: number } | null = null;
	for (const f of folders) {
		if (!f.last_scan_at) continue;
		const ms = Date.parse(f.last_scan_at.includes('T') ? f.last_scan_at : f.last_scan_at.replace(' ', 'T') + 'Z');
		if (Number.isNaN(ms)) continue;
		if (!best || ms > best.ms) best = { at: f.last_scan_at, ms };
	}
	return best?.at ?? null;
}

export const totalSize = (folders: readonly LibraryFolder[]): number =>
	folders.reduce((sum, f) => sum + (typeof f.total_size === 'number' && f.total_size > 0 ? f.total_size : 0), 0);

export type ScanStatus = 'scanning' | 'error' | 'ok';

/** Scanning while a folder scans or a rescan started here runs, else error when a folder failed, else up to date. */
export function scanStatus(folders: readonly LibraryFolder[], rescanning: boolean): ScanStatus {
	if (rescanning || folders.some((f) => f.scan_status === 'scanning')) return 'scanning';
	if (folders.some((f) => f.scan_status === 'error')) return 'error';
	return 'ok';
}

/** The albums without a cover, counted only for the library whose albums are loaded. */
export function missingCovers(albums: readonly AlbumView[]): number {
	return albums.filter((a) => !a.cover_url).length;
}

/** The cover action's description: for the loaded library its missing count, else the general text. */
export function coversDescription(missing: number | null, tr: Translate): string {
	if (missing === null) return tr('library_head.covers_desc');
	if (missing === 0) return tr('library_head.covers_ok');
	return tr(plural(missing, 'library_head.covers_missing_one', 'library_head.covers_missing_n'), { n: missing });
}

/** The answer of a batch image fetch. */
export interface FetchAnswer {
	found?: number;
	errors?: number;
	cancelled?: boolean;
	/** Of the errors, those for which the catalogue could not be reached. */
	unreachable?: number;
}

/** The catalogue both batch fetches ask. */
export const FETCH_CATALOGUE = 'Deezer';

/** A finished fetch that found nothing because it could not reach the catalogue. */
export const fetchUnreachable = (answer: FetchAnswer | null): boolean =>
	!answer?.cancelled && (answer?.found ?? 0) === 0 && (answer?.unreachable ?? 0) > 0;

/**
 * The toast after a batch fetch: success with the found count, or info when it was stopped;
 * the count to retry is appended when there were errors.
 */
export function fetchToast(
	answer: FetchAnswer | null,
	doneKey: 'library_head.covers_done' | 'library_head.artist_images_done',
	tr: Translate
): { type: 'success' | 'info' | 'error'; message: string } {
	const found = answer?.found ?? 0;
	const errors = answer?.errors ?? 0;
	if (fetchUnreachable(answer)) return { type: 'error', message: tr('common.unreachable', { service: FETCH_CATALOGUE }) };
	const doneOne = doneKey === 'library_head.covers_done' ? 'library_head.covers_done_one' : 'library_head.artist_images_done_one';
	let message = answer?.cancelled
		? tr(plural(found, 'library_head.fetch_stopped_one', 'library_head.fetch_stopped'), { n: found })
		: tr(found === 1 ? doneOne : doneKey, { n: found });
	if (errors > 0) message += ' ' + tr('library_head.fetch_retry', { n: errors });
	return { type: answer?.cancelled ? 'info' : 'success', message };
}
