// The storage page's pure parts: the export file name, the export and import messages, the
// typed confirmation test and the rescan of every library.
import { formatNumber, plural } from '$lib/i18n';

type Translate = (key: string, values?: Record<string, string | number>) => string;

export interface ExportResult {
	settings?: number;
	playlists?: number;
	tracks?: number;
	liked?: number;
}

export interface ImportPreview {
	app_version?: string;
	exported_at?: string;
	settings?: number;
	settings_skipped?: number;
	profils_created?: number;
	playlists_created?: number;
	playlists_replaced?: number;
	playlists_skipped?: number;
	liked?: number;
	tracks_matched_by_path?: number;
	tracks_matched_by_tags?: number;
	tracks_missing?: number;
	missing_samples?: string[];
}

export type ImportResult = ImportPreview;

/** "kalvestra-" and the UTC date as year-month-day, ".json". */
export function exportFileName(now: Date): string {
	return `kalvestra-${now.toISOString().slice(0, 10)}.json`;
}


export function exportMessage(r: ExportResult | null, tr: Translate, locale: string): string {
	const [settings, playlists, tracks, liked] = [r?.settings ?? 0, r?.playlists ?? 0, r?.tracks ?? 0, r?.liked ?? 0];
	const n = (v: number) => ({ n: formatNumber(v, locale) });
	return [
		tr(plural(settings, 'settings.export_done_settings_one', 'settings.export_done_settings_n'), n(settings)),
		`${tr(plural(playlists, 'settings.backup_playlists_one', 'settings.backup_playlists_n'), n(playlists))} (${tr(plural(tracks, 'settings.export_done_tracks_one', 'settings.export_done_tracks_n'), n(tracks))})`,
		tr(plural(liked, 'settings.export_done_liked_one', 'settings.export_done_liked_n'), n(liked))
	].join(', ');
}

export const matchedTracks = (r: ImportPreview | null) => (r?.tracks_matched_by_path ?? 0) + (r?.tracks_matched_by_tags ?? 0);

export function importMessage(r: ImportResult | null, tr: Translate, locale: string): { type: 'success' | 'info'; message: string } {
	const playlists = (r?.playlists_created ?? 0) + (r?.playlists_replaced ?? 0);
	const found = matchedTracks(r);
	const missing = r?.tracks_missing ?? 0;
	const n = (v: number) => ({ n: formatNumber(v, locale) });
	const parts = [tr(plural(playlists, 'settings.backup_playlists_one', 'settings.backup_playlists_n'), n(playlists)), tr(plural(found, 'settings.import_done_found_one', 'settings.import_done_found_n'), n(found))];
	if (missing > 0) parts.push(tr(plural(missing, 'settings.import_done_missing_one', 'settings.import_done_missing_n'), n(missing)));
	return { type: missing > 0 ? 'info' : 'success', message: parts.join(', ') };
}

/** The export date in the UI locale, or as it came when unreadable. */
export function exportedDate(text: string | undefined, locale: string): string {
	const date = new Date(text ?? '');
	if (!text || Number.isNaN(date.getTime())) return text ?? '';
	return new Intl.DateTimeFormat(locale, { dateStyle: 'long', timeStyle: 'short' }).format(date);
}

/** Exact equality: same case, no trimming; an empty word never matches. */
export const typedMatches = (typed: string, word: string) => word !== '' && typed === word;

/**
 * Rescans each library in turn; `cancelled` tells whether a cancelled end was seen, and the loop
 * stops after the library where it was. Failures are only logged.
 */
export async function rescanEach(libraryIds: readonly number[], rescan: (libraryId: number) => Promise<unknown>, cancelled: () => boolean): Promise<number> {
	let done = 0;
	for (const id of libraryIds) {
		try {
			await rescan(id);
		} catch (e) {
			console.error('[stockage] rescan :', e);
		}
		done++;
		if (cancelled()) break;
	}
	return done;
}
