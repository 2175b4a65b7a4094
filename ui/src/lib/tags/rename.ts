// Renaming by pattern: modes, presets and field tokens, the stored patterns, the debounced and
// numbered preview, and the chosen moves with the texts of the dialog's rows and footer.
import { i18nKey } from '$lib/i18n/text';
import { fileName } from '$lib/stores/batch';
import { EDITABLE_FIELDS } from '$lib/stores/tag-workshop';
import type { ToolFile } from './clean';
import { readPairs, readUndo, type BatchId } from './history';
import type { MovedPair } from './tools';

export type RenameMode = 'name' | 'tree';

export const PATTERN_KEYS: Readonly<Record<RenameMode, string>> = {
	name: 'kalvestra:rename-pattern',
	tree: 'kalvestra:tree-pattern'
};

export interface Preset {
	name: string;
	pattern: string;
	label: string;
}

export const PRESETS: Readonly<Record<RenameMode, readonly Preset[]>> = {
	name: [
		{ name: 'track_title', pattern: '{track:02} - {title}.{ext}', label: i18nKey('rename.preset_names.track_title') },
		{ name: 'track_artist_title', pattern: '{track:02}. {artist} - {title}.{ext}', label: i18nKey('rename.preset_names.track_artist_title') },
		{ name: 'artist_title', pattern: '{artist} - {title}.{ext}', label: i18nKey('rename.preset_names.artist_title') },
		{ name: 'disc_track_title', pattern: '[{disc}-]{track:02} - {title}.{ext}', label: i18nKey('rename.preset_names.disc_track_title') }
	],
	tree: [
		{ name: 'tree_artist_album', pattern: '{albumartist|artist}/{album}/{track:02} - {title}.{ext}', label: i18nKey('rename.preset_names.tree_artist_album') },
		{
			name: 'tree_artist_album_year',
			pattern: '{albumartist|artist}/{album} ({year})/{track:02} - {title}.{ext}',
			label: i18nKey('rename.preset_names.tree_artist_album_year')
		},
		{
			name: 'tree_genre_artist_album',
			pattern: '{genre}/{albumartist|artist}/{album}/{track:02} - {title}.{ext}',
			label: i18nKey('rename.preset_names.tree_genre_artist_album')
		},
		{
			name: 'tree_artist_album_disc',
			pattern: '{albumartist|artist}/{album}/[{disc}-]{track:02} - {title}.{ext}',
			label: i18nKey('rename.preset_names.tree_artist_album_disc')
		}
	]
};

/** The field tokens offered as buttons, inserted as {name}. */
export const FIELD_TOKENS = ['artist', 'albumartist', 'album', 'title', 'year', 'genre', 'track', 'disc', 'composer', 'ext'] as const;

/** Labels of the pattern's fields, as blocked moves name them. */
export const FIELD_LABELS: Readonly<Record<string, string>> = {
	artist: i18nKey('rename.field.artist'),
	albumartist: i18nKey('rename.field.albumartist'),
	album: i18nKey('rename.field.album'),
	title: i18nKey('rename.field.title'),
	year: i18nKey('rename.field.year'),
	genre: i18nKey('rename.field.genre'),
	track: i18nKey('rename.field.track'),
	disc: i18nKey('rename.field.disc'),
	composer: i18nKey('rename.field.composer'),
	ext: i18nKey('rename.field.ext')
};

export const ISSUE_LABELS: Readonly<Record<string, string>> = {
	missing_fields: i18nKey('rename.issue.missing_fields'),
	collision: i18nKey('rename.issue.collision'),
	occupied: i18nKey('rename.issue.occupied'),
	chain: i18nKey('rename.issue.chain'),
	too_long: i18nKey('rename.issue.too_long'),
	empty: i18nKey('rename.issue.empty'),
	known_in_library: i18nKey('rename.issue.known_in_library')
};

/** A mode's pattern at start: the stored one, else the mode's first preset. */
export function initialPattern(mode: RenameMode, stored: string | null): string {
	return stored && stored.trim() !== '' ? stored : PRESETS[mode][0].pattern;
}

/** The preset the pattern equals, if any. */
export function presetOf(mode: RenameMode, pattern: string): string | null {
	return PRESETS[mode].find((p) => p.pattern === pattern)?.name ?? null;
}

/** `value` with {name} put in place of [start, end); the caret goes after the insertion. */
export function insertField(value: string, start: number | null, end: number | null, name: string): { value: string; caret: number } {
	const token = `{${name}}`;
	const from = start === null ? value.length : Math.max(0, Math.min(start, value.length));
	const to = end === null ? from : Math.max(from, Math.min(end, value.length));
	return { value: value.slice(0, from) + token + value.slice(to), caret: from + token.length };
}

export interface PreviewFile {
	path: string;
	tags: Record<string, string>;
}

/** The files as `preview_rename` takes them: the 12 effective values, an empty text when empty. */
export function previewFiles(files: readonly ToolFile[]): PreviewFile[] {
	return files.map((f) => ({ path: f.path, tags: Object.fromEntries(EDITABLE_FIELDS.map((k) => [k, f.value(k)])) }));
}

export interface Move {
	from: string;
	to: string;
	from_name: string;
	to_name: string;
	unchanged: boolean;
	blocked: boolean;
	issues: string[];
	missing: string[];
}

export interface Preview {
	moves: Move[];
	blocked: number;
	unchanged: number;
}

const texts = (v: unknown): string[] => (Array.isArray(v) ? v.filter((x): x is string => typeof x === 'string') : []);

/** The preview as answered, with malformed parts read as empty. */
export function readPreview(answer: unknown): Preview {
	const a = (answer ?? {}) as Partial<Record<string, unknown>>;
	const moves = (Array.isArray(a.moves) ? a.moves : [])
		.filter((m): m is Record<string, unknown> => !!m && typeof m === 'object' && typeof m.from === 'string')
		.map((m) => {
			const from = m.from as string;
			const to = typeof m.to === 'string' ? m.to : '';
			return {
				from,
				to,
				from_name: typeof m.from_name === 'string' ? m.from_name : fileName(from),
				to_name: typeof m.to_name === 'string' ? m.to_name : fileName(to),
				unchanged: m.unchanged === true,
				blocked: m.blocked === true,
				issues: texts(m.issues),
				missing: texts(m.missing)
			};
		});
	const n = (v: unknown, fallback: number) => (typeof v === 'number' ? v : fallback);
	return { moves, blocked: n(a.blocked, moves.filter((m) => m.blocked).length), unchanged: n(a.unchanged, moves.filter((m) => m.unchanged).length) };
}

export const isChangeable = (m: Move): boolean => !m.unchanged && !m.blocked;

/** The moves that will be applied: changeable and not unticked. */
export function chosenMoves(moves: readonly Move[], excluded: ReadonlySet<string>): Move[] {
	return moves.filter((m) => isChangeable(m) && !excluded.has(m.from));
}

export type TickState = 'disabled' | 'all' | 'some' | 'none';

/** The header tick: disabled without a changeable move, else all, some or none chosen. */
export function tickState(moves: readonly Move[], excluded: ReadonlySet<string>): TickState {
	const changeable = moves.filter(isChangeable);
	if (changeable.length === 0) return 'disabled';
	const chosen = changeable.filter((m) => !excluded.has(m.from)).length;
	return chosen === changeable.length ? 'all' : chosen > 0 ? 'some' : 'none';
}

/** The excluded set after a click on the header tick: unticking excludes all, ticking chooses all. */
export function tickAll(moves: readonly Move[], excluded: ReadonlySet<string>): Set<string> {
	return tickState(moves, excluded) === 'all' ? new Set(moves.filter(isChangeable).map((m) => m.from)) : new Set();
}

/** The excluded set after a click on one move's tick. */
export function tickOne(excluded: ReadonlySet<string>, from: string): Set<string> {
	const next = new Set(excluded);
	if (!next.delete(from)) next.add(from);
	return next;
}

export interface FooterCounts {
	chosen: number;
	/** The changeable count, shown after " / " only when some changeable move is excluded. */
	of: number | null;
	blocked: number;
	unchanged: number;
}

export function footerCounts(preview: Preview | null, excluded: ReadonlySet<string>): FooterCounts {
	const moves = preview?.moves ?? [];
	const changeable = moves.filter(isChangeable).length;
	const chosen = chosenMoves(moves, excluded).length;
	return { chosen, of: chosen < changeable ? changeable : null, blocked: preview?.blocked ?? 0, unchanged: preview?.unchanged ?? 0 };
}

/** A blocked move's text: its issues' labels joined by " · ", then ": " and the missing fields. */
export function blockedText(move: Move, t: (key: string) => string): string {
	const issues = move.issues.map((i) => (Object.hasOwn(ISSUE_LABELS, i) ? t(ISSUE_LABELS[i]) : i)).join(' · ');
	if (move.missing.length === 0) return issues;
	return `${issues}: ${move.missing.map((f) => (Object.hasOwn(FIELD_LABELS, f) ? t(FIELD_LABELS[f]) : f)).join(', ')}`;
}

/** The [from, to] pairs of the chosen moves, as `order_moves` takes them. */
export function movePairs(moves: readonly Move[]): MovedPair[] {
	return moves.map((m) => [m.from, m.to]);
}

export interface PreviewRequest {
	pattern: string;
	restructure: boolean;
	/** The destination root in tree mode. */
	root: string | null;
	files: PreviewFile[];
}

export interface PreviewState {
	/** A preview is being computed. */
	computing: boolean;
	/** A preview is scheduled or being computed. */
	pending: boolean;
	/** The pattern's error, the preview's failure, or "" for none. */
	error: string;
	/** Tree mode lacks a destination. */
	noDestination: boolean;
	preview: Preview | null;
}

export interface PreviewPorts {
	call(name: string, args: Record<string, unknown>): Promise<unknown>;
	/** Stores a pattern that previewed well. */
	store(restructure: boolean, pattern: string): void;
	show(state: PreviewState): void;
	errorText(e: unknown): string;
}

export const PREVIEW_DELAY = 250;

/**
 * The rename preview: waits PREVIEW_DELAY ms after the last change, checks the pattern, then
 * previews it. Every request is numbered; an answer that belongs to an older request is dropped.
 */
export class RenamePreviewer {
	private generation = 0;
	private timer: ReturnType<typeof setTimeout> | null = null;
	private state: PreviewState = { computing: false, pending: false, error: '', noDestination: false, preview: null };

	constructor(private readonly ports: PreviewPorts) {}

	private set(patch: Partial<PreviewState>) {
		this.state = { ...this.state, ...patch };
		this.ports.show(this.state);
	}

	/** Restarts the wait with the newest request. */
	schedule(request: PreviewRequest): void {
		this.cancel();
		const id = ++this.generation;
		this.set({ pending: true });
		this.timer = setTimeout(() => {
			this.timer = null;
			void this.run(request, id);
		}, PREVIEW_DELAY);
	}

	/** Previews at once (after an undo). */
	now(request: PreviewRequest): Promise<void> {
		this.cancel();
		const id = ++this.generation;
		this.set({ pending: true });
		return this.run(request, id);
	}

	/** Drops the wait and any answer still to come. */
	cancel(): void {
		if (this.timer !== null) clearTimeout(this.timer);
		this.timer = null;
		this.generation++;
	}

	private async run(r: PreviewRequest, id: number): Promise<void> {
		const current = () => id === this.generation;
		if (r.pattern.trim() === '' || r.files.length === 0) {
			return this.set({ computing: false, pending: false, error: '', noDestination: false, preview: null });
		}
		if (r.restructure && !r.root) {
			return this.set({ computing: false, pending: false, error: '', noDestination: true, preview: null });
		}
		try {
			await this.ports.call('check_pattern', { pattern: r.pattern });
		} catch (e) {
			if (current()) this.set({ computing: false, pending: false, error: this.ports.errorText(e), noDestination: false, preview: null });
			return;
		}
		if (!current()) return;
		this.set({ computing: true, noDestination: false });
		try {
			const answer = await this.ports.call('preview_rename', {
				files: r.files,
				pattern: r.pattern,
				restructure: r.restructure,
				libraryRoot: r.restructure ? r.root : null
			});
			if (!current()) return;
			this.ports.store(r.restructure, r.pattern);
			this.set({ computing: false, pending: false, error: '', preview: readPreview(answer) });
		} catch (e) {
			if (current()) this.set({ computing: false, pending: false, error: this.ports.errorText(e), preview: null });
		}
	}
}

/** A lyrics file, cue sheet or folder file that stayed while its track moved. */
export interface LeftCompanion {
	path: string;
	to: string;
	/** Its new name was taken by another file (nothing is moved over a file). */
	taken: boolean;
	message: string;
}

export interface RenameOutcome {
	batch_id: BatchId | null;
	moved: MovedPair[];
	succeeded: number;
	failed: { path: string; message: string }[];
	left: LeftCompanion[];
}

export function readLeft(v: unknown): LeftCompanion[] {
	if (!Array.isArray(v)) return [];
	return v
		.filter((l): l is Record<string, unknown> => !!l && typeof l === 'object' && typeof l.path === 'string')
		.map((l) => ({ path: String(l.path), to: String(l.to ?? ''), taken: l.taken === true, message: String(l.message ?? '') }));
}

export interface ApplyRequest {
	libraryId: number | null;
	pattern: string;
	restructure: boolean;
	moves: readonly Move[];
	/** Both options are sent in either mode. */
	satellites: boolean;
	cleanup: boolean;
}

/** Orders the chosen moves with `order_moves`, then applies them with `apply_rename`. */
export async function applyRename(call: PreviewPorts['call'], r: ApplyRequest): Promise<RenameOutcome> {
	const ordered = readPairs(await call('order_moves', { moves: movePairs(r.moves) }));
	const answer = (await call('apply_rename', {
		libraryId: r.libraryId,
		pattern: r.pattern,
		restructure: r.restructure,
		moves: ordered,
		options: { satellites: r.satellites, cleanup_empty: r.cleanup, roots: [] }
	})) as Partial<Record<string, unknown>> | null;
	const id = answer?.batch_id;
	const result = readUndo(answer);
	return {
		batch_id: typeof id === 'number' || typeof id === 'string' ? id : null,
		moved: result.moved,
		succeeded: result.succeeded,
		failed: result.failed,
		left: readLeft(answer?.left)
	};
}
