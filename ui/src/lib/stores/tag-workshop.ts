// The tag workshop: audio files being edited, the tags read from them, the unsaved edits, one
// pending cover per file, the selection and a 50-step undo history. Nothing reaches a file here;
// the write flow takes `pendingWrites` and marks what the batch wrote.
import { get, writable } from 'svelte/store';
import { invoke } from '$lib/bridge';
import { currentLocale } from './locale';

export const EDITABLE_FIELDS = [
	'track_number',
	'title',
	'artist',
	'album',
	'album_artist',
	'year',
	'genre',
	'disc_number',
	'total_tracks',
	'total_discs',
	'composer',
	'comment'
] as const;

export type EditableField = (typeof EDITABLE_FIELDS)[number];

export const NUMERIC_FIELDS: ReadonlySet<EditableField> = new Set(['track_number', 'disc_number', 'total_tracks', 'total_discs', 'year']);
export const ESSENTIAL_FIELDS: readonly EditableField[] = ['title', 'artist', 'album'];

export const UNDO_LIMIT = 50;

export type FieldValues = Record<EditableField, string>;
export type FieldEdits = Partial<Record<EditableField, string>>;

/** An image prepared for embedding: its prepared path and a source the webview can show. */
export interface PendingCover {
	path: string;
	src: string;
}

export interface WorkshopFile {
	/** Absolute path, the entry's identity. */
	path: string;
	/** The value read from the file per field, numbers in decimal, a missing tag as "". */
	original: FieldValues;
	/** Only fields whose edited value differs from `original`. */
	edits: FieldEdits;
	/** Readable and writable; other files are shown but never edited, selected or written. */
	readable: boolean;
	cover: string | null;
	pendingCover: PendingCover | null;
}

export type WorkshopView = 'grid' | (string & {});

export interface WorkshopState {
	source: string;
	origin: string | null;
	files: WorkshopFile[];
	selected: Set<string>;
	view: WorkshopView;
	loading: boolean;
	error: 'unreadable' | null;
	undoCount: number;
	revision: number;
	/** Paths a running write batch holds; the page leaves them out of its unsaved count. */
	writing: Set<string>;
}

/** One file's write: its edits and, when a cover is pending, the cover to embed as the front. */
export interface PendingWrite {
	path: string;
	edit: FieldEdits & { cover?: { path: string; picture_type: 3 } };
}

/** A file as `read_workshop_tracks` answers it. */
export interface WorkshopTrack {
	path: string;
	tags?: Partial<Record<EditableField, string | number | null>> | null;
	cover?: string | null;
	readable?: boolean;
	writable?: boolean;
}

type Snapshot = Map<string, { edits: FieldEdits; pendingCover: PendingCover | null }>;

export function effectiveValue(file: WorkshopFile, field: EditableField): string {
	return file.edits[field] ?? file.original[field] ?? '';
}

export function isFieldEdited(file: WorkshopFile, field: EditableField): boolean {
	return Object.prototype.hasOwnProperty.call(file.edits, field);
}

export function hasChanges(file: WorkshopFile): boolean {
	return file.pendingCover !== null || Object.keys(file.edits).length > 0;
}

export function lacksEssentials(file: WorkshopFile): boolean {
	return ESSENTIAL_FIELDS.some((f) => effectiveValue(file, f).trim() === '');
}

const LETTER = /\p{L}/u;
const WORD_START = /[\s(["/-]/u;

/** Capitalises every letter at the start or after whitespace, "(", "[", "-", a double quote or "/". */
export function titleCase(value: string): string {
	const base = value === value.toUpperCase() ? value.toLowerCase() : value;
	let out = '';
	let prev: string | null = null;
	for (const ch of base) {
		out += LETTER.test(ch) && (prev === null || WORD_START.test(prev)) ? ch.toUpperCase() : ch;
		prev = ch;
	}
	return out;
}

const collators = new Map<string, Intl.Collator>();
function collator(locale: string): Intl.Collator {
	let c = collators.get(locale);
	if (!c) {
		try {
			c = new Intl.Collator(locale, { numeric: true });
		} catch {
			c = new Intl.Collator(undefined, { numeric: true });
		}
		collators.set(locale, c);
	}
	return c;
}

/** The files in `field` order: blank (and for numbers, non-numeric) values last both ways; stable. */
export function sortFiles(files: readonly WorkshopFile[], field: EditableField, ascending: boolean, locale: string): WorkshopFile[] {
	const sign = ascending ? 1 : -1;
	if (NUMERIC_FIELDS.has(field)) {
		const keyed = files.map((f) => {
			const text = effectiveValue(f, field).trim();
			const n = text === '' ? NaN : Number(text);
			return { f, n: Number.isFinite(n) ? n : null };
		});
		keyed.sort((a, b) => (a.n === null ? (b.n === null ? 0 : 1) : b.n === null ? -1 : sign * (a.n - b.n)));
		return keyed.map((k) => k.f);
	}
	const c = collator(locale);
	const keyed = files.map((f) => ({ f, v: effectiveValue(f, field) }));
	const blank = (v: string) => v.trim() === '';
	keyed.sort((a, b) => {
		const ab = blank(a.v);
		const bb = blank(b.v);
		if (ab || bb) return ab === bb ? 0 : ab ? 1 : -1;
		return sign * c.compare(a.v, b.v);
	});
	return keyed.map((k) => k.f);
}

function emptyValues(): FieldValues {
	return Object.fromEntries(EDITABLE_FIELDS.map((f) => [f, ''])) as FieldValues;
}

function readValues(tags: WorkshopTrack['tags']): FieldValues {
	const values = emptyValues();
	if (!tags) return values;
	for (const f of EDITABLE_FIELDS) {
		const v = tags[f];
		values[f] = v === null || v === undefined ? '' : String(v);
	}
	return values;
}

function sameEdits(a: FieldEdits, b: FieldEdits): boolean {
	if (a === b) return true;
	const ka = Object.keys(a) as EditableField[];
	if (ka.length !== Object.keys(b).length) return false;
	return ka.every((k) => Object.prototype.hasOwnProperty.call(b, k) && a[k] === b[k]);
}

const KNOWN_FIELDS: ReadonlySet<string> = new Set(EDITABLE_FIELDS);

/** The file with `field` set to `value`; the same object when nothing changes. */
function withEdit(file: WorkshopFile, field: EditableField, value: string): WorkshopFile {
	if (!file.readable || !KNOWN_FIELDS.has(field)) return file;
	const read = file.original[field] ?? '';
	if (value === read) {
		if (!isFieldEdited(file, field)) return file;
		const edits = { ...file.edits };
		delete edits[field];
		return { ...file, edits };
	}
	if (file.edits[field] === value) return file;
	return { ...file, edits: { ...file.edits, [field]: value } };
}

function initialState(view: WorkshopView, writing: Set<string>): WorkshopState {
	return {
		source: '',
		origin: null,
		files: [],
		selected: new Set(),
		view,
		loading: false,
		error: null,
		undoCount: 0,
		revision: 0,
		writing
	};
}

function createTagWorkshop() {
	const state = writable<WorkshopState>(initialState('grid', new Set()));
	let current = get(state);
	state.subscribe((s) => (current = s));

	let history: Snapshot[] = [];
	// The pending cover each taken write carries, for `markWritten`.
	const sentCovers = new WeakMap<object, PendingCover>();
	let depth = 0;
	let groupStart: WorkshopFile[] | null = null;
	let loadTicket = 0;
	// Path → position. Editing operations keep positions; a load or a sort moves them.
	let index = new Map<string, number>();

	function reindex(): void {
		index = new Map(current.files.map((f, i) => [f.path, i]));
	}

	function indexOf(path: string): number | undefined {
		let i = index.get(path);
		if (i === undefined || current.files[i]?.path !== path) {
			reindex();
			i = index.get(path);
		}
		return i;
	}

	/** The entries that differ in edits or pending cover between two lists, as they were before. */
	function snapshotOf(before: readonly WorkshopFile[], after: readonly WorkshopFile[]): Snapshot {
		const snap: Snapshot = new Map();
		let byPath: Map<string, WorkshopFile> | null = null;
		for (let i = 0; i < after.length; i++) {
			const a = after[i];
			let b: WorkshopFile | undefined = before[i];
			if (b === a) continue;
			if (!b || b.path !== a.path) b = (byPath ??= new Map(before.map((f) => [f.path, f]))).get(a.path);
			if (!b || b === a) continue;
			if (b.pendingCover !== a.pendingCover || !sameEdits(b.edits, a.edits)) snap.set(b.path, { edits: b.edits, pendingCover: b.pendingCover });
		}
		return snap;
	}

	function record(before: readonly WorkshopFile[], next: WorkshopFile[]): void {
		const snap = before === next ? new Map() : snapshotOf(before, next);
		if (snap.size === 0) {
			if (next !== current.files) state.set({ ...current, files: next });
			return;
		}
		history.push(snap);
		if (history.length > UNDO_LIMIT) history.splice(0, history.length - UNDO_LIMIT);
		state.set({ ...current, files: next, undoCount: history.length, revision: current.revision + 1 });
	}

	/** Applies an editing change to the list; recorded unless a group is open. */
	function change(next: WorkshopFile[]): void {
		if (next === current.files) return;
		if (depth > 0) state.set({ ...current, files: next });
		else record(current.files, next);
	}

	/** A new list with `fn` applied to the files `pick` accepts; the same list when nothing changes. */
	function mapFiles(pick: (f: WorkshopFile) => boolean, fn: (f: WorkshopFile, position: number) => WorkshopFile): WorkshopFile[] {
		let next: WorkshopFile[] | null = null;
		let position = 0;
		const files = current.files;
		for (let i = 0; i < files.length; i++) {
			const f = files[i];
			if (!pick(f)) continue;
			const g = fn(f, position++);
			if (g !== f) (next ??= files.slice())[i] = g;
		}
		return next ?? files;
	}

	const selectedReadable = (f: WorkshopFile) => f.readable && current.selected.has(f.path);

	function replaceOne(path: string, fn: (f: WorkshopFile) => WorkshopFile): WorkshopFile[] {
		const i = indexOf(path);
		if (i === undefined) return current.files;
		const f = current.files[i];
		const g = fn(f);
		if (g === f) return current.files;
		const next = current.files.slice();
		next[i] = g;
		return next;
	}

	function reset(keep: Partial<WorkshopState> = {}): void {
		history = [];
		depth = 0;
		groupStart = null;
		state.set({ ...initialState(current.view, current.writing), ...keep });
	}

	async function load(paths: readonly string[], source: string, origin: string | null = null): Promise<void> {
		const ticket = ++loadTicket;
		const unique = [...new Set(paths)];
		reset({ source, origin, loading: true });
		let tracks: WorkshopTrack[] = [];
		try {
			const answer = unique.length === 0 ? [] : await invoke<WorkshopTrack[]>('read_workshop_tracks', { paths: unique });
			if (Array.isArray(answer)) tracks = answer;
		} catch (e) {
			console.error('[atelier] lecture :', e);
		}
		if (ticket !== loadTicket) return;
		const seen = new Set<string>();
		const files: WorkshopFile[] = [];
		for (const t of tracks) {
			if (!t || typeof t.path !== 'string' || seen.has(t.path)) continue;
			seen.add(t.path);
			files.push({
				path: t.path,
				original: readValues(t.tags),
				edits: {},
				readable: t.readable === true && t.writable === true,
				cover: typeof t.cover === 'string' && t.cover !== '' ? t.cover : null,
				pendingCover: null
			});
		}
		const selected = new Set(files.filter((f) => f.readable).map((f) => f.path));
		const error = files.length > 0 && selected.size === 0 ? 'unreadable' : null;
		state.set({ ...current, files, selected, loading: false, error });
		reindex();
	}

	function set(path: string, field: EditableField, value: string): void {
		change(replaceOne(path, (f) => withEdit(f, field, value)));
	}

	function setOnSelected(field: EditableField, value: string): void {
		change(mapFiles(selectedReadable, (f) => withEdit(f, field, value)));
	}

	function fillDown(field: EditableField): void {
		const first = current.files.find(selectedReadable);
		if (!first) return;
		setOnSelected(field, effectiveValue(first, field));
	}

	function numberSelected(): void {
		const n = current.files.filter(selectedReadable).length;
		if (n === 0) return;
		change(mapFiles(selectedReadable, (f, i) => withEdit(withEdit(f, 'track_number', String(i + 1)), 'total_tracks', String(n))));
	}

	function titleCaseOnSelected(field: EditableField): void {
		change(mapFiles(selectedReadable, (f) => withEdit(f, field, titleCase(effectiveValue(f, field)))));
	}

	function clearOnSelected(field: EditableField): void {
		setOnSelected(field, '');
	}

	function sortBy(field: EditableField, ascending: boolean): void {
		state.set({ ...current, files: sortFiles(current.files, field, ascending, get(currentLocale)) });
		reindex();
	}

	const withCover = (cover: PendingCover | null) => (f: WorkshopFile) => (f.pendingCover === cover ? f : { ...f, pendingCover: cover });

	function setCoverOnSelected(cover: PendingCover): void {
		change(mapFiles(selectedReadable, withCover(cover)));
	}

	function setCoverOn(paths: readonly string[], cover: PendingCover): void {
		const wanted = new Set(paths);
		change(mapFiles((f) => f.readable && wanted.has(f.path), withCover(cover)));
	}

	function clearPendingCover(path: string): void {
		change(replaceOne(path, withCover(null)));
	}

	function revertField(path: string, field: EditableField): void {
		change(replaceOne(path, (f) => (isFieldEdited(f, field) ? withEdit(f, field, f.original[field] ?? '') : f)));
	}

	function revertAll(): void {
		change(mapFiles(hasChanges, (f) => ({ ...f, edits: {}, pendingCover: null })));
	}

	function setSelection(selected: Set<string>): void {
		state.set({ ...current, selected });
	}

	function toggle(path: string): void {
		const i = indexOf(path);
		if (i === undefined || !current.files[i].readable) return;
		const selected = new Set(current.selected);
		if (!selected.delete(path)) selected.add(path);
		setSelection(selected);
	}

	function selectAll(paths?: readonly string[]): void {
		if (paths) {
			setSelection(new Set(paths.filter((p) => {
				const i = indexOf(p);
				return i !== undefined && current.files[i].readable;
			})));
		} else setSelection(new Set(current.files.filter((f) => f.readable).map((f) => f.path)));
	}

	function selectNone(): void {
		setSelection(new Set());
	}

	function undo(): void {
		if (depth > 0) return;
		const snap = history.pop();
		if (!snap) return;
		const files = current.files.map((f) => {
			const s = snap.get(f.path);
			return s ? { ...f, edits: s.edits, pendingCover: s.pendingCover } : f;
		});
		state.set({ ...current, files, undoCount: history.length });
	}

	function group<T>(fn: () => T): T {
		if (depth === 0) groupStart = current.files;
		depth++;
		try {
			return fn();
		} finally {
			depth--;
			if (depth === 0) {
				const before = groupStart ?? current.files;
				groupStart = null;
				record(before, current.files);
			}
		}
	}

	function pendingWrites(): PendingWrite[] {
		const out: PendingWrite[] = [];
		for (const f of current.files) {
			if (!f.readable || !hasChanges(f)) continue;
			const edit: PendingWrite['edit'] = { ...f.edits };
			if (f.pendingCover) {
				edit.cover = { path: f.pendingCover.path, picture_type: 3 };
				sentCovers.set(edit, f.pendingCover);
			}
			out.push({ path: f.path, edit });
		}
		return out;
	}

	/**
	 * The listed files now hold what was written: `sent` (the writes as sent) is laid over
	 * `original`; without it the current edits are. Edits made since that still differ stay, and a
	 * pending cover clears only if it is still the one sent. Empties the undo history.
	 */
	function markWritten(paths: readonly string[], sent?: readonly PendingWrite[]): void {
		history = [];
		const written = new Set(paths);
		const sentBy = sent ? new Map(sent.map((w) => [w.path, w.edit])) : null;
		const files = current.files.map((f) => {
			if (!written.has(f.path)) return f;
			const edit: PendingWrite['edit'] | undefined = sentBy ? sentBy.get(f.path) : { ...f.edits, ...(f.pendingCover ? { cover: { path: f.pendingCover.path, picture_type: 3 as const } } : {}) };
			if (!edit) return f;
			const original = { ...f.original };
			for (const field of EDITABLE_FIELDS) {
				const v = edit[field];
				if (v !== undefined) original[field] = v;
			}
			const edits: FieldEdits = {};
			for (const [field, v] of Object.entries(f.edits) as [EditableField, string][]) if (v !== original[field]) edits[field] = v;
			let cover = f.cover;
			let pendingCover = f.pendingCover;
			if (edit.cover) {
				// The cover sent: the one recorded when the write was taken, else the one still pending.
				const written = (sentBy ? sentCovers.get(edit) : null) ?? (pendingCover?.path === edit.cover.path ? pendingCover : null);
				if (written) cover = written.src;
				if (pendingCover && (pendingCover === written || pendingCover.path === edit.cover.path)) pendingCover = null;
			}
			return { ...f, original, edits, cover, pendingCover };
		});
		state.set({ ...current, files, undoCount: 0 });
	}

	/** Marks paths as held by a running write (or releases them). */
	function setWriting(paths: readonly string[], held: boolean): void {
		const writing = new Set(current.writing);
		for (const p of paths) {
			if (held) writing.add(p);
			else writing.delete(p);
		}
		state.set({ ...current, writing });
	}

	function clear(): void {
		loadTicket++;
		reset();
	}

	function setView(view: WorkshopView): void {
		state.set({ ...current, view });
	}

	/** The entry of one path, or undefined. */
	function fileOf(path: string): WorkshopFile | undefined {
		const i = indexOf(path);
		return i === undefined ? undefined : current.files[i];
	}

	return {
		subscribe: state.subscribe,
		load,
		setView,
		set,
		setOnSelected,
		fillDown,
		numberSelected,
		titleCaseOnSelected,
		clearOnSelected,
		sortBy,
		setCoverOnSelected,
		setCoverOn,
		clearPendingCover,
		revertField,
		revertAll,
		toggle,
		selectAll,
		selectNone,
		undo,
		group,
		pendingWrites,
		markWritten,
		setWriting,
		clear,
		fileOf
	};
}

export type TagWorkshop = ReturnType<typeof createTagWorkshop>;

export const tagWorkshop = createTagWorkshop();
