// Online completion: the remote values of a matched album and the album dialog's state, as pure
// functions of {proposal, chosen, excluded, opened, remoteCover} over the files being completed.
import { formatMinSec } from '$lib/i18n/format';
import { i18nKey } from '$lib/i18n/text';

/** The fields a catalogue fills, in display order. */
export const VALUE_FIELDS = [
	'title',
	'artist',
	'album',
	'album_artist',
	'year',
	'genre',
	'track_number',
	'total_tracks',
	'disc_number',
	'composer'
] as const;
export type ValueField = (typeof VALUE_FIELDS)[number];

/** The dictionary key of each value field's label. */
export const FIELD_LABELS: Readonly<Record<ValueField, string>> = {
	title: i18nKey('tags.title'),
	artist: i18nKey('tags.artist'),
	album: i18nKey('tags.album'),
	album_artist: i18nKey('tags.album_artist'),
	year: i18nKey('tags.year'),
	genre: i18nKey('tags.genre'),
	track_number: i18nKey('tags.track_number'),
	total_tracks: i18nKey('tags.total_tracks'),
	disc_number: i18nKey('tags.disc_number'),
	composer: i18nKey('tags.composer')
};

export type CellState = 'absent' | 'same' | 'differs';
export type Confidence = 'sure' | 'doubtful' | 'rejected';
export type MatchMode = 'fill' | 'all' | 'custom';

/** A file being completed: its effective values and its embedded cover. */
export interface MatchTarget {
	path: string;
	values: Partial<Record<string, string>>;
	cover: string | null;
}

export interface AlbumHit {
	id: string;
	title: string;
	artist: string;
	detail: string | null;
	cover: string | null;
	track_count: number;
}

export interface TrackHit {
	id: string;
	title: string;
	artist: string;
	album: string;
	duration: number | null;
	cover: string | null;
}

/** The values of one online track, as `metadata_track_values` answers them. */
export type TrackValues = Record<string, unknown> & { cover?: string | null };

export interface RemoteTrack {
	key: string;
	title: string;
	artist: string;
	position: number | null;
	disc: number | null;
	duration: number | null;
	composer: string | null;
}

export interface RemoteAlbum {
	id: string;
	title: string;
	artist: string;
	year: string | number | null;
	genre: string | null;
	cover: string | null;
	tracks: RemoteTrack[];
}

export interface TrackMatch {
	local_index: number;
	remote_key: string | null;
	score: number;
	confidence: Confidence;
}

export interface MatchProposal {
	album: RemoteAlbum;
	matches: TrackMatch[];
}

/** An image prepared by the backend for embedding. */
export interface PreparedImage {
	path?: string;
	src: string;
	mime_type?: string;
	bytes?: number;
	original_bytes?: number;
	recompressed?: boolean;
	width?: number;
	height?: number;
}

export interface Cell {
	field: ValueField;
	from: string;
	to: string;
	state: CellState;
}

export interface Pair {
	index: number;
	file: MatchTarget;
	track: RemoteTrack;
	doubtful: boolean;
	cells: Cell[];
	diffs: Cell[];
}

export interface AlbumMatchState {
	proposal: MatchProposal | null;
	chosen: ReadonlySet<string>;
	excluded: ReadonlySet<number>;
	/** Fields whose per-track detail is open. */
	opened: ReadonlySet<string>;
	remoteCover: PreparedImage | null;
}

/** The choice key of one file's field; the cover uses the field "cover". */
export function choiceKey(path: string, field: string): string {
	return `${path} ${field}`;
}

export const COVER_FIELD = 'cover';

function text(value: unknown): string {
	if (value === null || value === undefined) return '';
	return String(value).trim();
}

/** Converts a value answered by a catalogue to text; missing values are empty. */
export function valueText(value: unknown): string {
	return text(value);
}

/** Compares a current and a new value: absent when the new one is empty. */
export function cellState(from: string, to: string): CellState {
	if (to === '') return 'absent';
	return to === from ? 'same' : 'differs';
}

/** The values a remote track of `album` gives a file. */
export function remoteValues(album: RemoteAlbum, track: RemoteTrack): Record<ValueField, string> {
	const discs = new Set(album.tracks.map((t) => t.disc ?? 1));
	const disc = track.disc ?? 1;
	const onDisc = album.tracks.filter((t) => (t.disc ?? 1) === disc).length;
	return {
		title: text(track.title),
		artist: text(track.artist),
		album: text(album.title),
		album_artist: text(album.artist),
		year: text(album.year),
		genre: text(album.genre),
		track_number: text(track.position),
		total_tracks: onDisc > 0 ? String(onDisc) : '',
		disc_number: discs.size > 1 ? String(disc) : '',
		composer: text(track.composer)
	};
}

/** The matches left out of the pairs: rejected, without a remote key, or excluded. */
export function unmatchedOf(proposal: MatchProposal | null, excluded: ReadonlySet<number>): TrackMatch[] {
	if (!proposal) return [];
	return proposal.matches.filter((m) => m.confidence === 'rejected' || m.remote_key === null || excluded.has(m.local_index));
}

/** One pair per match that is neither rejected nor excluded, whose file and track both exist. */
export function pairsOf(files: readonly MatchTarget[], proposal: MatchProposal | null, excluded: ReadonlySet<number>): Pair[] {
	if (!proposal) return [];
	const byKey = new Map(proposal.album.tracks.map((t) => [t.key, t]));
	const out: Pair[] = [];
	for (const m of proposal.matches) {
		if (m.confidence === 'rejected' || m.remote_key === null || excluded.has(m.local_index)) continue;
		const file = files[m.local_index];
		const track = byKey.get(m.remote_key);
		if (!file || !track) continue;
		const to = remoteValues(proposal.album, track);
		const cells = VALUE_FIELDS.map((field) => {
			const from = text(file.values[field]);
			return { field, from, to: to[field], state: cellState(from, to[field]) };
		});
		out.push({ index: m.local_index, file, track, doubtful: m.confidence === 'doubtful', cells, diffs: cells.filter((c) => c.state === 'differs') });
	}
	return out;
}

/** The mean score of the matches not rejected, as a whole percentage; 0 without any. */
export function fitPercent(proposal: MatchProposal | null): number {
	const kept = proposal?.matches.filter((m) => m.confidence !== 'rejected') ?? [];
	if (kept.length === 0) return 0;
	return Math.round((kept.reduce((s, m) => s + m.score, 0) / kept.length) * 100);
}

/** "Compléter les vides": the differing cells with an empty value, and the covers of files without one. */
export function fillChoice(pairs: readonly Pair[], hasCover: boolean): Set<string> {
	const out = new Set<string>();
	for (const p of pairs) {
		for (const c of p.diffs) if (c.from === '') out.add(choiceKey(p.file.path, c.field));
		if (hasCover && !p.file.cover) out.add(choiceKey(p.file.path, COVER_FIELD));
	}
	return out;
}

/** "Tout mettre à jour": every differing cell and every cover. */
export function allChoice(pairs: readonly Pair[], hasCover: boolean): Set<string> {
	const out = new Set<string>();
	for (const p of pairs) {
		for (const c of p.diffs) out.add(choiceKey(p.file.path, c.field));
		if (hasCover) out.add(choiceKey(p.file.path, COVER_FIELD));
	}
	return out;
}

/** Keeps the choices of `base` and adds the covers of the pairs without one. */
export function withFillCovers(base: ReadonlySet<string>, pairs: readonly Pair[]): Set<string> {
	const out = new Set(base);
	for (const p of pairs) if (!p.file.cover) out.add(choiceKey(p.file.path, COVER_FIELD));
	return out;
}

/** Chooses every key, or unchooses them all when all were chosen. */
export function switchKeys(chosen: ReadonlySet<string>, keys: readonly string[]): Set<string> {
	const out = new Set(chosen);
	const all = keys.length > 0 && keys.every((k) => out.has(k));
	for (const k of keys) {
		if (all) out.delete(k);
		else out.add(k);
	}
	return out;
}

/** A copy of `set` with `item` added, or removed when it was there. */
export function switched<T>(set: ReadonlySet<T>, item: T): Set<T> {
	const out = new Set(set);
	if (out.has(item)) out.delete(item);
	else out.add(item);
	return out;
}

export type Mark = 'off' | 'partial' | 'on';

export function markOf(chosen: ReadonlySet<string>, keys: readonly string[]): Mark {
	const n = keys.filter((k) => chosen.has(k)).length;
	if (n === 0) return 'off';
	return n === keys.length ? 'on' : 'partial';
}

/** A value field with at least one differing cell, as one row of step 2. */
export interface FieldRow {
	field: ValueField;
	keys: string[];
	/** The distinct current values of the differing cells. */
	froms: string[];
	/** The distinct new values of the differing cells. */
	tos: string[];
	fills: number;
	replaces: number;
}

export function fieldRows(pairs: readonly Pair[]): FieldRow[] {
	const rows: FieldRow[] = [];
	for (const field of VALUE_FIELDS) {
		const cells = pairs.flatMap((p) => p.diffs.filter((c) => c.field === field).map((c) => ({ p, c })));
		if (cells.length === 0) continue;
		const fills = cells.filter(({ c }) => c.from === '').length;
		rows.push({
			field,
			keys: cells.map(({ p }) => choiceKey(p.file.path, field)),
			froms: [...new Set(cells.map(({ c }) => c.from))],
			tos: [...new Set(cells.map(({ c }) => c.to))],
			fills,
			replaces: cells.length - fills
		});
	}
	return rows;
}

export interface FieldSummary {
	same: ValueField[];
	absent: ValueField[];
	/** Nothing differs and no remote cover exists. */
	nothingNew: boolean;
	show: boolean;
}

export function fieldSummaryOf(pairs: readonly Pair[], hasCover: boolean): FieldSummary {
	const same: ValueField[] = [];
	const absent: ValueField[] = [];
	let differs = false;
	if (pairs.length > 0) {
		for (const field of VALUE_FIELDS) {
			const states = pairs.map((p) => p.cells.find((c) => c.field === field)!.state);
			if (states.every((s) => s === 'absent')) absent.push(field);
			else if (states.some((s) => s === 'differs')) differs = true;
			else same.push(field);
		}
	}
	const nothingNew = !differs && !hasCover;
	return { same, absent, nothingNew, show: same.length > 0 || absent.length > 0 || nothingNew };
}

export interface AlbumMatchView {
	matches: TrackMatch[];
	unmatched: TrackMatch[];
	pairs: Pair[];
	rows: FieldRow[];
	hasCover: boolean;
	/** The cover keys of every pair. */
	coverKeys: string[];
	coverPicked: number;
	coversReplaced: number;
	allDiffs: number;
	/** The chosen keys that belong to a shown pair (differing cells and, with a cover, covers). */
	picked: string[];
	changeCount: number;
	fileCount: number;
	fieldSummary: FieldSummary;
	allOpen: boolean;
}

/** Everything the album dialog's second step shows, derived from its state. */
export function deriveView(files: readonly MatchTarget[], state: AlbumMatchState): AlbumMatchView {
	const pairs = pairsOf(files, state.proposal, state.excluded);
	const hasCover = state.remoteCover !== null;
	const rows = fieldRows(pairs);
	const coverKeys = hasCover ? pairs.map((p) => choiceKey(p.file.path, COVER_FIELD)) : [];
	const picked: string[] = [];
	const files_ = new Set<string>();
	let coverPicked = 0;
	let coversReplaced = 0;
	for (const p of pairs) {
		for (const c of p.diffs) {
			const key = choiceKey(p.file.path, c.field);
			if (state.chosen.has(key)) {
				picked.push(key);
				files_.add(p.file.path);
			}
		}
		const cover = choiceKey(p.file.path, COVER_FIELD);
		if (hasCover && state.chosen.has(cover)) {
			picked.push(cover);
			files_.add(p.file.path);
			coverPicked++;
			if (p.file.cover) coversReplaced++;
		}
	}
	return {
		matches: state.proposal?.matches ?? [],
		unmatched: unmatchedOf(state.proposal, state.excluded),
		pairs,
		rows,
		hasCover,
		coverKeys,
		coverPicked,
		coversReplaced,
		allDiffs: pairs.reduce((n, p) => n + p.diffs.length, 0),
		picked,
		changeCount: picked.length,
		fileCount: files_.size,
		fieldSummary: fieldSummaryOf(pairs, hasCover),
		allOpen: rows.length > 0 && rows.every((r) => state.opened.has(r.field))
	};
}

/** The edits of an apply: one value per chosen differing cell, and the files that take the cover. */
export interface ApplyPlan {
	sets: { path: string; field: ValueField; value: string }[];
	coverPaths: string[];
}

export function applyPlan(files: readonly MatchTarget[], state: AlbumMatchState): ApplyPlan {
	const plan: ApplyPlan = { sets: [], coverPaths: [] };
	for (const p of pairsOf(files, state.proposal, state.excluded)) {
		for (const c of p.diffs) if (state.chosen.has(choiceKey(p.file.path, c.field))) plan.sets.push({ path: p.file.path, field: c.field, value: c.to });
		if (state.remoteCover && state.chosen.has(choiceKey(p.file.path, COVER_FIELD))) plan.coverPaths.push(p.file.path);
	}
	return plan;
}

/** What the apply changes in: the workshop's operations it needs. */
export interface CompletionWorkshop {
	group(fn: () => void): void;
	set(path: string, field: string, value: string): void;
	setCoverOn(paths: string[], cover: { path: string; src: string }): void;
}

/** Applies a plan as one undo step; the result is {values, files} for the completion notice. */
export function applyToWorkshop(
	workshop: CompletionWorkshop,
	files: readonly MatchTarget[],
	state: AlbumMatchState
): { values: number; files: number } {
	const plan = applyPlan(files, state);
	const cover = state.remoteCover;
	workshop.group(() => {
		for (const s of plan.sets) workshop.set(s.path, s.field, s.value);
		if (cover?.path && plan.coverPaths.length > 0) workshop.setCoverOn(plan.coverPaths, { path: cover.path, src: cover.src });
	});
	const touched = new Set([...plan.sets.map((s) => s.path), ...plan.coverPaths]);
	return { values: plan.sets.length + plan.coverPaths.length, files: touched.size };
}

// ---- step 1 ----

/** The first album query: the first target's artist and album. */
export function albumQuery(first: MatchTarget | undefined): string {
	if (!first) return '';
	return [text(first.values.artist), text(first.values.album)].filter((s) => s !== '').join(' ');
}

/** The first hit whose track count equals the target count, else the first hit. */
export function bestHit<T extends { track_count: number }>(hits: readonly T[], targets: number): T | null {
	return hits.find((h) => h.track_count === targets) ?? hits[0] ?? null;
}

export type Pill = { kind: 'equal'; n: number } | { kind: 'extra'; n: number; d: number } | { kind: 'short'; n: number; d: number };

export function pillOf(trackCount: number, targets: number): Pill {
	if (trackCount === targets) return { kind: 'equal', n: trackCount };
	if (trackCount > targets) return { kind: 'extra', n: trackCount, d: trackCount - targets };
	return { kind: 'short', n: trackCount, d: targets - trackCount };
}

/** The targets' common year, or null when they do not share one. */
export function commonYear(targets: readonly MatchTarget[]): string | null {
	const years = new Set(targets.map((f) => text(f.values.year)));
	if (years.size !== 1) return null;
	const [y] = years;
	return y === '' ? null : y;
}

/** The value fields blank on every target. */
export function emptyFields(targets: readonly MatchTarget[]): ValueField[] {
	if (targets.length === 0) return [];
	return VALUE_FIELDS.filter((f) => targets.every((t) => text(t.values[f]) === ''));
}

/** The track number sent for matching: a positive whole number, else null. */
export function matchTrackNumber(value: string | undefined): number | null {
	const s = text(value);
	if (!/^\d+$/.test(s)) return null;
	const n = Number(s);
	return n > 0 ? n : null;
}

/** The entries sent to `metadata_match_album`, one per target in order. */
export function matchEntries(targets: readonly MatchTarget[]) {
	return targets.map((t, index) => ({ index, title: text(t.values.title), track_number: matchTrackNumber(t.values.track_number), duration: null }));
}

// ---- track lookup ----

/** The first track query: artist and title, or the file name without extension, "_" and "-" runs as spaces. */
export function trackQuery(form: Partial<Record<string, string>>, path: string): string {
	const q = [text(form.artist), text(form.title)].filter((s) => s !== '').join(' ');
	if (q !== '') return q;
	const name = path.split('/').pop() ?? '';
	const dot = name.lastIndexOf('.');
	const stem = dot > 0 ? name.slice(0, dot) : name;
	return stem.replace(/[_-]+/g, ' ').replace(/\s+/g, ' ').trim();
}

export interface CompareRow {
	field: ValueField;
	from: string;
	to: string;
	state: CellState;
}

/** The comparison of the form with one track's values, one row per value field. */
export function compareRows(current: Partial<Record<string, unknown>>, values: Partial<Record<string, unknown>>): CompareRow[] {
	return VALUE_FIELDS.map((field) => {
		const from = text(current[field]);
		const to = text(values[field]);
		return { field, from, to, state: cellState(from, to) };
	});
}

/** Minutes, ":" and two-digit seconds; empty for a missing duration. */
export function durationText(seconds: number | null | undefined): string {
	if (seconds === null || seconds === undefined || !Number.isFinite(seconds) || seconds < 0) return '';
	return formatMinSec(seconds);
}
