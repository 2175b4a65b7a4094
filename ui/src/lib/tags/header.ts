// The tag editor's texts made from the files: the header subtitle, the panel's common values,
// genre chips and cover status, and the column menu's notice.
import { fileName } from '$lib/stores/batch';
import { effectiveValue as value, isFieldEdited, type EditableField, type WorkshopFile } from '$lib/stores/tag-workshop';

/** The value every file shares (trimmed), or null when they differ or there is none. */
export function sharedValue(files: readonly WorkshopFile[], field: EditableField): string | null {
	let shared: string | null = null;
	for (const f of files) {
		const v = value(f, field).trim();
		if (shared === null) shared = v;
		else if (v !== shared) return null;
	}
	return shared === '' ? null : shared;
}

/** Upper-case extension of a path, "" without one. */
export function extensionOf(path: string): string {
	const name = fileName(path);
	const dot = name.lastIndexOf('.');
	return dot > 0 ? name.slice(dot + 1).toUpperCase() : '';
}

export interface Subtitle {
	/** The album artist common to the readable files, else their common artist. */
	artist: string | null;
	year: string | null;
	count: number;
	extensions: string[];
}

// Paths do not change while their tags are edited: each one's extension is found once.
const extensions = new Map<string, string>();
const EXTENSIONS_KEPT = 50_000;

function cachedExtension(path: string): string {
	let e = extensions.get(path);
	if (e === undefined) {
		if (extensions.size >= EXTENSIONS_KEPT) extensions.clear();
		e = extensionOf(path);
		extensions.set(path, e);
	}
	return e;
}

export function subtitleOf(files: readonly WorkshopFile[]): Subtitle {
	const readable = files.filter((f) => f.readable);
	const exts: string[] = [];
	for (const f of files) {
		const e = cachedExtension(f.path);
		if (e !== '' && !exts.includes(e)) exts.push(e);
	}
	return {
		artist: readable.length ? (sharedValue(readable, 'album_artist') ?? sharedValue(readable, 'artist')) : null,
		year: readable.length ? sharedValue(readable, 'year') : null,
		count: files.length,
		extensions: exts
	};
}

export interface PanelValue {
	/** The value the selected files share ("" when blank or differing). */
	value: string;
	mixed: boolean;
	/** Any selected file has an edit on the field. */
	edited: boolean;
}

export function panelValue(files: readonly WorkshopFile[], field: EditableField): PanelValue {
	let first: string | null = null;
	let mixed = false;
	let edited = false;
	for (const f of files) {
		const v = value(f, field);
		if (first === null) first = v;
		else if (v !== first) mixed = true;
		if (isFieldEdited(f, field)) edited = true;
	}
	return { value: mixed ? '' : (first ?? ''), mixed, edited };
}

/** Up to `limit` genres of all files by how many carry them (first met first on a tie), `except` left out. */
export function genreChips(files: readonly WorkshopFile[], except: string | null, limit = 5): string[] {
	const counts = new Map<string, number>();
	for (const f of files) {
		const g = value(f, 'genre').trim();
		if (g !== '' && g !== except) counts.set(g, (counts.get(g) ?? 0) + 1);
	}
	return [...counts.entries()]
		.map(([g, n], i) => ({ g, n, i }))
		.sort((a, b) => b.n - a.n || a.i - b.i)
		.slice(0, limit)
		.map((e) => e.g);
}

export type CoverStatus = 'pending' | 'embedded' | 'partial' | 'none';

export function coverStatus(files: readonly WorkshopFile[]): CoverStatus {
	if (files.some((f) => f.pendingCover)) return 'pending';
	const withCover = files.filter((f) => f.cover).length;
	if (withCover > 0 && withCover === files.length) return 'embedded';
	return withCover > 0 ? 'partial' : 'none';
}

/** The image a cover shows: the first pending cover, else the first cover. */
export function shownCover(files: readonly WorkshopFile[]): string | null {
	for (const f of files) {
		if (f.pendingCover) return f.pendingCover.src;
	}
	for (const f of files) if (f.cover) return f.cover;
	return null;
}

/** A value quoted in a menu: cut to 18 characters plus "…", "—" when blank. */
export function quoted(v: string): string {
	const chars = [...v.trim()];
	if (chars.length === 0) return '—';
	return chars.length > 18 ? chars.slice(0, 18).join('') + '…' : chars.join('');
}

/** A notice made of its parts joined by " · ". */
export function noticeText(...parts: string[]): string {
	return parts.filter((p) => p !== '').join(' · ');
}
