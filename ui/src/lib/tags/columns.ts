// The tag grid's columns: widths, labels, the visible set kept in local storage, the grid
// template, and the panel flag.
import { i18nKey } from '$lib/i18n';
import type { EditableField } from '$lib/stores/tag-workshop';

export type ColumnKey = EditableField | 'file';

export interface Column {
	key: ColumnKey;
	/** The grid track, e.g. "72px" or "minmax(200px, 1.7fr)". */
	track: string;
	min: number;
	numeric: boolean;
	/** Key of the short header label. */
	header: string;
	/** Key of the full label (menus, tooltips). */
	label: string;
}

const col = (key: ColumnKey, track: string, min: number, numeric: boolean, header: string, label: string): Column => ({
	key,
	track,
	min,
	numeric,
	header,
	label
});

/** Every column, in display order. */
export const COLUMNS: readonly Column[] = [
	col('track_number', '72px', 72, true, i18nKey('workshop.col_track'), i18nKey('tags.track_number')),
	col('title', 'minmax(200px, 1.7fr)', 200, false, i18nKey('tags.title'), i18nKey('tags.title')),
	col('artist', 'minmax(140px, 1fr)', 140, false, i18nKey('tags.artist'), i18nKey('tags.artist')),
	col('album', 'minmax(140px, 1fr)', 140, false, i18nKey('tags.album'), i18nKey('tags.album')),
	col('album_artist', 'minmax(140px, 1fr)', 140, false, i18nKey('tags.album_artist'), i18nKey('tags.album_artist')),
	col('year', '84px', 84, true, i18nKey('tags.year'), i18nKey('tags.year')),
	col('genre', 'minmax(110px, 0.8fr)', 110, false, i18nKey('tags.genre'), i18nKey('tags.genre')),
	col('disc_number', '80px', 80, true, i18nKey('tags.disc_short'), i18nKey('tags.disc_number')),
	col('total_tracks', '96px', 96, true, i18nKey('workshop.col_tracks'), i18nKey('tags.total_tracks')),
	col('total_discs', '96px', 96, true, i18nKey('workshop.col_discs'), i18nKey('tags.total_discs')),
	col('composer', 'minmax(170px, 1fr)', 170, false, i18nKey('tags.composer'), i18nKey('tags.composer')),
	col('comment', 'minmax(200px, 1fr)', 200, false, i18nKey('tags.comment'), i18nKey('tags.comment')),
	col('file', 'minmax(240px, 1.2fr)', 240, false, i18nKey('workshop.file'), i18nKey('workshop.file'))
];

const BY_KEY = new Map(COLUMNS.map((c) => [c.key, c]));

export const column = (key: ColumnKey): Column => BY_KEY.get(key)!;

export const isColumnKey = (key: unknown): key is ColumnKey => typeof key === 'string' && BY_KEY.has(key as ColumnKey);

export const COLUMNS_KEY = 'atelier:colonnes:v2';
export const PANEL_KEY = 'atelier:panneau';

export const DEFAULT_COLUMNS: readonly ColumnKey[] = ['track_number', 'title', 'artist', 'album', 'year', 'genre'];

/** Known keys of `keys` in display order, `title` always among them. */
export function normaliseColumns(keys: readonly unknown[]): ColumnKey[] {
	const wanted = new Set(keys.filter(isColumnKey));
	wanted.add('title');
	return COLUMNS.filter((c) => wanted.has(c.key)).map((c) => c.key);
}

/** The visible columns from their stored JSON; anything unreadable gives the default. */
export function parseColumns(raw: string | null | undefined): ColumnKey[] {
	if (raw == null) return [...DEFAULT_COLUMNS];
	try {
		const list: unknown = JSON.parse(raw);
		return Array.isArray(list) ? normaliseColumns(list) : [...DEFAULT_COLUMNS];
	} catch {
		return [...DEFAULT_COLUMNS];
	}
}

/** Shows or hides one column; `title` stays. */
export function toggleColumn(visible: readonly ColumnKey[], key: ColumnKey): ColumnKey[] {
	if (key === 'title') return normaliseColumns(visible);
	return normaliseColumns(visible.includes(key) ? visible.filter((k) => k !== key) : [...visible, key]);
}

/** Tick box, cover, the visible columns, the modified dot. */
export function gridTemplate(visible: readonly ColumnKey[]): string {
	return ['48px', '56px', ...visible.map((k) => column(k).track), '32px'].join(' ');
}

export function gridMinWidth(visible: readonly ColumnKey[]): number {
	return visible.reduce((sum, k) => sum + column(k).min, 136);
}

/** The panel flag from its stored JSON, shown by default. */
export function parsePanel(raw: string | null | undefined): boolean {
	if (raw == null) return true;
	try {
		const v: unknown = JSON.parse(raw);
		return typeof v === 'boolean' ? v : true;
	} catch {
		return true;
	}
}
