// The batch journal: entries as `list_batch_journal` answers them, their texts, and the banner
// shown after an undo.
import { i18nKey } from '$lib/i18n/text';
import type { MovedPair } from './tools';

/** Batch ids are texts; a number is kept as it came. */
export type BatchId = string | number;

export interface JournalBatch {
	id: BatchId;
	kind: string;
	pattern: string | null;
	created_at: string;
	total: number;
	succeeded: number;
	failed: number;
	undone_at: string | null;
}

export interface FailedFile {
	path: string;
	message: string;
}

/** What `undo_batch` answers. */
export interface UndoResult {
	moved: MovedPair[];
	succeeded: number;
	failed: FailedFile[];
}

export const JOURNAL_LIMIT = 50;

/** The label key of each kind; tag writes read as the batch's own label. */
const KIND_KEYS: Readonly<Record<string, string>> = {
	rename: i18nKey('history.kind.rename'),
	restructure: i18nKey('history.kind.restructure'),
	tags: i18nKey('batch.writing_tags')
};

/** The dictionary key of a kind's label, or null for an unknown kind (shown as it came). */
export function kindKey(kind: string): string | null {
	return Object.hasOwn(KIND_KEYS, kind) ? KIND_KEYS[kind] : null;
}

const count = (v: unknown): number => (typeof v === 'number' && Number.isFinite(v) ? v : 0);

/** The entries as answered, with malformed ones left out. */
export function readJournal(answer: unknown): JournalBatch[] {
	if (!Array.isArray(answer)) return [];
	return answer
		.filter((e): e is Record<string, unknown> => !!e && typeof e === 'object' && (typeof e.id === 'string' || typeof e.id === 'number'))
		.map((e) => ({
			id: e.id as BatchId,
			kind: String(e.kind ?? ''),
			pattern: typeof e.pattern === 'string' ? e.pattern : null,
			created_at: typeof e.created_at === 'string' ? e.created_at : '',
			total: count(e.total),
			succeeded: count(e.succeeded),
			failed: count(e.failed),
			undone_at: typeof e.undone_at === 'string' ? e.undone_at : null
		}));
}

/** "year-month-day hour:minute:second" read as UTC; null when it cannot be read. */
export function createdAtTime(text: string): number | null {
	const m = /^(\d{4}-\d{2}-\d{2})[ T](\d{2}:\d{2}(?::\d{2}(?:\.\d+)?)?)$/.exec(text.trim());
	if (!m) return null;
	const ms = Date.parse(`${m[1]}T${m[2]}Z`);
	return Number.isNaN(ms) ? null : ms;
}

/** The creation time in `locale`, or the text as it came when it cannot be read. */
export function createdAtText(text: string, locale: string): string {
	const ms = createdAtTime(text);
	if (ms === null) return text;
	try {
		return new Intl.DateTimeFormat(locale, { dateStyle: 'medium', timeStyle: 'short' }).format(ms);
	} catch {
		return new Intl.DateTimeFormat('fr', { dateStyle: 'medium', timeStyle: 'short' }).format(ms);
	}
}

/** An entry can be undone when it is not undone yet, has files done, and no undo runs. */
export function canUndo(entry: JournalBatch, busy: boolean): boolean {
	return !busy && entry.undone_at === null && entry.succeeded > 0;
}

/** The undo or rename result as answered, with malformed parts read as empty. */
export function readUndo(answer: unknown): UndoResult {
	const a = (answer ?? {}) as Partial<Record<string, unknown>>;
	return { moved: readPairs(a.moved), succeeded: count(a.succeeded), failed: readFailures(a.failed) };
}

export function readPairs(v: unknown): MovedPair[] {
	if (!Array.isArray(v)) return [];
	return v.filter((p): p is MovedPair => Array.isArray(p) && typeof p[0] === 'string' && typeof p[1] === 'string').map((p) => [p[0], p[1]]);
}

export function readFailures(v: unknown): FailedFile[] {
	if (!Array.isArray(v)) return [];
	return v
		.filter((f): f is Record<string, unknown> => !!f && typeof f === 'object')
		.map((f) => ({ path: String(f.path ?? ''), message: String(f.message ?? f.error ?? '') }));
}

export interface Banner {
	tone: 'green' | 'amber';
	succeeded: number;
	failed: number;
	/** The first failure's message, when some failed. */
	first: string | null;
}

/** The banner after an undo: amber with failures, green otherwise. */
export function undoBanner(result: UndoResult): Banner {
	const failed = result.failed.length;
	return { tone: failed > 0 ? 'amber' : 'green', succeeded: result.succeeded, failed, first: failed > 0 ? result.failed[0].message : null };
}
