// The columns of the track table, the stored column list and the stored widths.
import { formatBytes, formatMinSec, readDate } from '$lib/i18n/format';
import { storedAlbum, storedArtist } from '$lib/i18n/stored';
import { bitrateText, channelsText, khz, shortQuality, qualityTier, tierKey } from './quality';
import type { TrackRow } from './row';
import { tagColumnValue } from './tag-cache';

export type Widget = 'index' | 'cover' | 'title' | 'quality' | 'rating' | 'none';

export interface CellContext {
	t: (key: string, vars?: Record<string, string>) => string;
	locale: string;
	/** The row's position in the list (0-based) when the page numbers rows, else null. */
	position: number | null;
}

export interface Column {
	key: string;
	label: string;
	width: number;
	align: 'left' | 'right';
	numeric: boolean;
	widget: Widget;
	flexible: boolean;
	minWidth: number;
	display: (row: TrackRow, ctx: CellContext) => string;
	sortValue: ((row: TrackRow) => string | number | null) | null;
	sortKind: 'number' | 'text';
}

const text = (v: unknown): string => (v === null || v === undefined ? '' : String(v));
const num = (v: unknown): number | null => (typeof v === 'number' && Number.isFinite(v) ? v : null);
const date = (v: unknown) => readDate(typeof v === 'string' ? v : null);
const localDate = (v: unknown, locale: string) => {
	const ms = date(v);
	return ms === null ? '' : new Date(ms).toLocaleDateString(locale);
};

function col(key: string, label: string, width: number, rest: Partial<Column> = {}): Column {
	const field = (row: TrackRow) => row[key];
	return {
		key,
		label,
		width,
		align: 'left',
		numeric: false,
		widget: 'none',
		flexible: false,
		minWidth: 0,
		display: (row) => text(field(row)),
		sortValue: (row) => (rest.sortKind === 'number' ? num(field(row)) : text(field(row))),
		sortKind: 'text',
		...rest
	};
}

const numberCol = (key: string, label: string, width: number, rest: Partial<Column> = {}) =>
	col(key, label, width, { align: 'right', numeric: true, sortKind: 'number', ...rest });

export const BUILTIN_COLUMNS: readonly Column[] = [
	col('index', '#', 20, {
		widget: 'index',
		numeric: true,
		sortKind: 'number',
		// A page that numbers its rows shows their places; others the track number.
		display: (r, c) => (c.position !== null ? String(c.position + 1) : num(r.track_number) !== null ? String(r.track_number) : '—'),
		sortValue: (r) => num(r.track_number)
	}),
	col('cover', 'Pochette', 40, { widget: 'cover', display: () => '', sortValue: null }),
	col('title', 'Titre', 240, { widget: 'title', flexible: true, minWidth: 180, display: (r) => text(r.title ?? r.filename) }),
	col('artist', 'Artiste', 160, { display: (r, c) => storedArtist(text(r.artist), c.t) }),
	col('album', 'Album', 176, { display: (r, c) => storedAlbum(text(r.album), c.t) }),
	col('album_artist', "Artiste d'album", 160, { display: (r, c) => storedArtist(text(r.album_artist), c.t) }),
	col('year', 'Année', 56),
	col('genre', 'Genre', 112),
	col('rating', 'Notation', 80, { widget: 'rating', numeric: true, sortKind: 'number', sortValue: (r) => num(r.rating) }),
	numberCol('duration', 'Durée', 48, { display: (r) => (num(r.duration) !== null ? formatMinSec(r.duration!) : '') }),
	numberCol('track_number', 'N° piste', 48),
	numberCol('disc_number', 'N° disque', 48),
	numberCol('play_count', 'Écoutes', 56, {
		display: (r) => (num(r.play_count) ? String(r.play_count) : ''),
		sortValue: (r) => (num(r.play_count) ? r.play_count! : null)
	}),
	col('last_played_at', 'Dernière écoute', 96, {
		numeric: true,
		sortKind: 'number',
		display: (r, c) => localDate(r.last_played_at, c.locale),
		sortValue: (r) => date(r.last_played_at)
	}),
	col('created_at', 'Ajouté le', 96, {
		numeric: true,
		sortKind: 'number',
		display: (r, c) => localDate(r.created_at, c.locale),
		sortValue: (r) => date(r.created_at)
	}),
	col('quality', 'Qualité', 140, {
		widget: 'quality',
		numeric: true,
		sortKind: 'number',
		display: (r, c) => `${c.t(tierKey(qualityTier(r)))} · ${shortQuality(r, c.locale)}`,
		sortValue: (r) => (num(r.bits_per_sample) ?? 0) * 1_000_000 + (num(r.sample_rate) ?? 0)
	}),
	col('audio_format', 'Format', 64),
	col('extension', 'Extension', 64),
	numberCol('bitrate', 'Débit', 80, { display: (r, c) => bitrateText(r.bitrate, c.locale) }),
	numberCol('sample_rate', 'Fréquence', 80, { display: (r, c) => (num(r.sample_rate) ? `${khz(r.sample_rate!, c.locale)} kHz` : '') }),
	numberCol('bits_per_sample', 'Bits', 48, { display: (r) => (num(r.bits_per_sample) ? `${r.bits_per_sample} bit` : '') }),
	col('channels', 'Canaux', 64, {
		numeric: true,
		sortKind: 'number',
		display: (r, c) => channelsText(r.channels, c.t('units.mono'), c.t('units.stereo')),
		sortValue: (r) => num(r.channels)
	}),
	numberCol('file_size', 'Taille', 80, {
		display: (r, c) => formatBytes(r.file_size ?? r.size, c.locale),
		sortValue: (r) => num(r.file_size ?? r.size)
	}),
	col('filename', 'Nom de fichier', 208),
	col('path', 'Chemin', 288)
];

const BY_KEY = new Map(BUILTIN_COLUMNS.map((c) => [c.key, c]));

/** Fields that are built-in columns and never offered as tag columns. */
export const BUILTIN_TAG_FIELDS = new Set([
	'title',
	'artist',
	'album',
	'album_artist',
	'year',
	'genre',
	'track_number',
	'disc_number',
	'duration'
]);

/** French labels of the common tag fields, used when the dictionary has none. */
export const TAG_LABELS: Readonly<Record<string, string>> = {
	comment: 'Commentaire',
	composer: 'Compositeur',
	copyright: 'Copyright',
	encoded_by: 'Encodé par',
	encoding_settings: "Réglages d'encodage",
	bpm: 'BPM',
	language: 'Langue',
	publisher: 'Éditeur',
	original_artist: 'Artiste original',
	conductor: "Chef d'orchestre",
	lyricist: 'Parolier',
	remix_artist: 'Remixeur',
	arranged_by: 'Arrangé par',
	interpreted_by: 'Interprété par',
	mood: 'Ambiance',
	isrc: 'ISRC',
	subtitle: 'Sous-titre',
	key: 'Tonalité',
	compilation: 'Compilation',
	media_type: 'Support',
	part_of_set: 'Partie de coffret',
	total_discs: 'Nombre de disques'
};

/** Label of a tag field ("composer", "custom:MOOD") given the dictionary's entry, if any. */
export function tagLabel(field: string, fromDictionary: string | null): string {
	if (field.startsWith('custom:')) return field.slice(7);
	return fromDictionary ?? TAG_LABELS[field] ?? field.replace(/_/g, ' ');
}

/**
 * The column of `key`, null when it names none. `label` gives the dictionary's text for a
 * built-in key or a tag field, null when it has none.
 */
export function columnFor(key: string, label: (key: string) => string | null = () => null): Column | null {
	const builtin = BY_KEY.get(key);
	if (builtin) return { ...builtin, label: label(key) ?? builtin.label };
	if (!key.startsWith('tag:') || key.length <= 4) return null;
	const field = key.slice(4);
	if (BUILTIN_TAG_FIELDS.has(field) || field === 'custom:') return null;
	return col(key, tagLabel(field, field.startsWith('custom:') ? null : label(key)), 128, {
		display: (r) => tagColumnValue(r, field) ?? '',
		sortValue: (r) => tagColumnValue(r, field)
	});
}

export const DEFAULT_TRACK_COLUMNS = ['index', 'cover', 'title', 'album', 'quality', 'rating', 'duration'] as const;
const OLD_DEFAULT = ['index', 'cover', 'title', 'artist', 'album', 'rating', 'duration'];
const FRONT = ['index', 'cover', 'title'];

/** The stored `track_columns` as the list of keys to show. */
export function parseTrackColumns(stored: string | null | undefined): string[] {
	let list: unknown;
	try {
		list = JSON.parse(stored ?? '');
	} catch {
		return [...DEFAULT_TRACK_COLUMNS];
	}
	if (!Array.isArray(list) || list.some((k) => typeof k !== 'string')) return [...DEFAULT_TRACK_COLUMNS];
	let keys = list as string[];
	if (!keys.some((k) => FRONT.includes(k))) keys = [...FRONT, ...keys];
	if (keys.length === OLD_DEFAULT.length && keys.every((k, i) => k === OLD_DEFAULT[i])) return [...DEFAULT_TRACK_COLUMNS];
	return keys;
}

/** Columns for `keys`, those naming no column skipped. */
export function buildColumns(keys: readonly string[], label?: (key: string) => string | null): Column[] {
	return keys.flatMap((k) => columnFor(k, label) ?? []);
}

export const MIN_STORED_WIDTH = 32;
export const MAX_STORED_WIDTH = 1600;

/** The stored `track_column_widths`: only numbers from 32 to 1,600 count. */
export function parseColumnWidths(stored: string | null | undefined): Record<string, number> {
	let map: unknown;
	try {
		map = JSON.parse(stored ?? '');
	} catch {
		return {};
	}
	if (!map || typeof map !== 'object' || Array.isArray(map)) return {};
	const out: Record<string, number> = {};
	for (const [k, v] of Object.entries(map as Record<string, unknown>)) {
		if (typeof v === 'number' && Number.isFinite(v) && v >= MIN_STORED_WIDTH && v <= MAX_STORED_WIDTH) out[k] = v;
	}
	return out;
}
