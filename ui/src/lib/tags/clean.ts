// Tag cleaning: the rules, the values sent to `clean_tags` and the proposals made of its answer.
import { i18nKey } from '$lib/i18n/text';
import { effectiveValue, type EditableField, type WorkshopState } from '$lib/stores/tag-workshop';

/** The rules in the order the dialog offers them (the backend applies them in this order too). */
export const CLEAN_RULES = ['underscores', 'leading_number', 'featuring', 'spaces', 'title_case'] as const;
export type CleanRule = (typeof CLEAN_RULES)[number];

export const RULE_LABELS: Readonly<Record<CleanRule, string>> = {
	underscores: i18nKey('clean.rule.underscores'),
	leading_number: i18nKey('clean.rule.leading_number'),
	featuring: i18nKey('clean.rule.featuring'),
	spaces: i18nKey('clean.rule.spaces'),
	title_case: i18nKey('clean.rule.title_case')
};

/** The text fields that cleaning touches: numbers, totals and year are left out. */
export const CLEAN_FIELDS = ['title', 'artist', 'album', 'album_artist', 'genre', 'composer', 'comment'] as const;
export type CleanField = (typeof CLEAN_FIELDS)[number];

/** A file the tools work on: its path and the effective value of a field. */
export interface ToolFile {
	path: string;
	value(field: string): string;
}

export interface Proposal {
	path: string;
	field: CleanField;
	from: string;
	to: string;
}

/** The files a tool works on: the selected readable files, or every readable file when none is selected. */
export function toolTargets<F extends { path: string; readable: boolean }>(files: readonly F[], selected: ReadonlySet<string>): F[] {
	const readable = files.filter((f) => f.readable);
	const picked = readable.filter((f) => selected.has(f.path));
	return picked.length > 0 ? picked : readable;
}

/** The workshop's files a tool works on, with their effective values. */
export function workshopTargets(state: Pick<WorkshopState, 'files' | 'selected'>): ToolFile[] {
	return toolTargets(state.files, state.selected).map((f) => ({ path: f.path, value: (field: string) => effectiveValue(f, field as EditableField) }));
}

/** The key of one value in the request and the answer: path, NUL, field. */
export function cleanKey(path: string, field: string): string {
	return `${path}\u0000${field}`;
}

/** The rule list after a click on `rule`: switched off when chosen, else appended. */
export function toggleRule(chosen: readonly CleanRule[], rule: CleanRule): CleanRule[] {
	return chosen.includes(rule) ? chosen.filter((r) => r !== rule) : [...chosen, rule];
}

/** The [key, value] pairs to send: every cleaned field of every file whose value is not empty. */
export function cleanValues(files: readonly ToolFile[]): [string, string][] {
	const out: [string, string][] = [];
	for (const file of files) {
		for (const field of CLEAN_FIELDS) {
			const value = file.value(field);
			if (value !== '') out.push([cleanKey(file.path, field), value]);
		}
	}
	return out;
}

/** The answer as proposals, in the backend's order; keys not sent are ignored. */
export function proposalsFrom(sent: readonly [string, string][], answer: unknown): Proposal[] {
	const from = new Map(sent);
	const out: Proposal[] = [];
	if (!Array.isArray(answer)) return out;
	for (const pair of answer) {
		if (!Array.isArray(pair) || typeof pair[0] !== 'string' || typeof pair[1] !== 'string') continue;
		const old = from.get(pair[0]);
		if (old === undefined) continue;
		const cut = pair[0].lastIndexOf('\u0000');
		out.push({ path: pair[0].slice(0, cut), field: pair[0].slice(cut + 1) as CleanField, from: old, to: pair[1] });
	}
	return out;
}

export type CleanState =
	| { kind: 'pick' }
	| { kind: 'computing' }
	| { kind: 'error'; message: string }
	| { kind: 'ready'; proposals: Proposal[] };

/**
 * Computes proposals for the current rules and files; an answer that arrives after a newer
 * computation was started is dropped.
 */
export class CleanPreview {
	private generation = 0;

	constructor(
		private readonly call: (values: [string, string][], rules: CleanRule[]) => Promise<unknown>,
		private readonly show: (state: CleanState) => void,
		private readonly errorText: (e: unknown) => string = String
	) {}

	async run(files: readonly ToolFile[], rules: readonly CleanRule[]): Promise<void> {
		const id = ++this.generation;
		if (rules.length === 0) return this.show({ kind: 'pick' });
		const values = cleanValues(files);
		if (values.length === 0) return this.show({ kind: 'ready', proposals: [] });
		this.show({ kind: 'computing' });
		try {
			const answer = await this.call(values, [...rules]);
			if (id === this.generation) this.show({ kind: 'ready', proposals: proposalsFrom(values, answer) });
		} catch (e) {
			if (id === this.generation) this.show({ kind: 'error', message: this.errorText(e) });
		}
	}
}

/** What applying needs of the workshop: one undo group of field edits. */
export interface CleanWorkshop {
	group(fn: () => void): void;
	set(path: string, field: string, value: string): void;
}

/** Puts every proposal into the workshop as one undo step; returns the count applied. */
export function applyProposals(workshop: CleanWorkshop, proposals: readonly Proposal[]): number {
	workshop.group(() => {
		for (const p of proposals) workshop.set(p.path, p.field, p.to);
	});
	return proposals.length;
}
