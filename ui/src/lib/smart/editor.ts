// The smart-playlist editor's model: the field list with the library's tag fields, cleaning a
// rule set before it is counted or saved, rule and group edits, the recipes, the mix limit and
// the status line.
import { plural } from '$lib/i18n/text';
import { playlistColors, playlistIcons } from '$lib/stores/playlists';
import {
	isGroup,
	operatorsFor,
	type RuleField,
	type RuleOperator,
	type RuleValue,
	type RuleVocabulary,
	type SmartGroup,
	type SmartLimit,
	type SmartNode,
	type SmartRule,
	type Translate
} from './summary';

/** A tag key of the library as `get_library_tag_keys` answers it. */
export interface TagKey {
	key: string;
	filled: number;
}

const CUSTOM = 'custom:';

/** A tag key's label: a custom tag's own name, else the key with spaces for underscores. */
export function tagLabel(key: string): string {
	return key.startsWith(CUSTOM) ? key.slice(CUSTOM.length) : key.replaceAll('_', ' ');
}

/** The published fields followed by one text field per tag key. */
export function fieldList(vocabulary: RuleVocabulary, tags: readonly TagKey[]): RuleField[] {
	return [...vocabulary.fields, ...tags.map((t) => ({ key: `tag:${t.key}`, label: tagLabel(t.key), kind: 'text' }))];
}

/** The operator of a rule in its field's list, if it is there. */
export function operatorOf(rule: SmartRule, vocabulary: RuleVocabulary, fields: readonly RuleField[]): RuleOperator | undefined {
	return operatorsFor(rule.field, vocabulary, fields).find((o) => o.key === rule.op);
}

/** How many values a rule's operator takes; 1 when the operator is unknown. */
export function arityOf(rule: SmartRule, vocabulary: RuleVocabulary, fields: readonly RuleField[]): number {
	return operatorOf(rule, vocabulary, fields)?.arity ?? 1;
}

function ruleKept(rule: SmartRule, arity: number): SmartRule | null {
	if (arity === 0) return { ...rule, value: null };
	if (arity === 2) return Array.isArray(rule.value) && rule.value.length === 2 ? rule : null;
	if (typeof rule.value === 'string') return rule.value.trim() === '' ? null : rule;
	return rule.value === null || rule.value === undefined ? null : rule;
}

/** The group without its blank rules and the groups left empty by that, nested groups first. */
export function cleanRules(group: SmartGroup, vocabulary: RuleVocabulary, fields: readonly RuleField[]): SmartGroup {
	const rules: SmartNode[] = [];
	for (const node of group.rules) {
		if (isGroup(node)) {
			const inner = cleanRules(node, vocabulary, fields);
			if (inner.rules.length > 0) rules.push(inner);
		} else {
			const kept = ruleKept(node, arityOf(node, vocabulary, fields));
			if (kept) rules.push(kept);
		}
	}
	return { match: group.match, rules };
}

/** A rule moved to another field: its operator and value stay when the new kind has the operator. */
export function changeField(rule: SmartRule, field: string, vocabulary: RuleVocabulary, fields: readonly RuleField[]): SmartRule {
	const ops = operatorsFor(field, vocabulary, fields);
	if (ops.some((o) => o.key === rule.op)) return { ...rule, field };
	return { field, op: ops[0]?.key ?? 'is', value: null };
}

/** A rule's other operator; the value stays. */
export const changeOperator = (rule: SmartRule, op: string): SmartRule => ({ ...rule, op });

/** One side of a pair typed: the other side's number stays, 0 while the value is no pair. */
export function setPairSide(value: RuleValue, side: 0 | 1, n: number): [number, number] {
	const pair: [number, number] = Array.isArray(value) ? [value[0], value[1]] : [0, 0];
	pair[side] = Number.isFinite(n) ? n : 0;
	return pair;
}

/** The rule the add-condition button appends. */
export const newRule = (fields: readonly RuleField[]): SmartRule => ({ field: fields[0]?.key ?? 'title', op: 'contains', value: '' });

/** The group the add-group button appends: the other match, one new rule. */
export const newGroup = (parent: SmartGroup, fields: readonly RuleField[]): SmartGroup => ({
	match: parent.match === 'all' ? 'any' : 'all',
	rules: [newRule(fields)]
});

/** Groups nest at most two levels below the root. */
export const canAddGroup = (depth: number): boolean => depth < 2;

/** The rule a new editor starts from. */
export const DEFAULT_RULE: SmartRule = { field: 'rating', op: 'gte', value: '4' };

/** The rule set as loaded, or the default rule when it holds none. */
export const withDefaultRule = (group: SmartGroup): SmartGroup =>
	group.rules.length > 0 ? group : { match: 'all', rules: [{ ...DEFAULT_RULE }] };

export const NO_LIMIT: SmartLimit = { count: null, sort: null, desc: true };

/** The draw sizes a mix offers, and the one taken when none is chosen. */
export const DRAW_SIZES = [30, 50, 100] as const;
export const DEFAULT_DRAW_SIZE = 50;

/** A mix's limit: its draw size, at random. */
export const mixLimit = (size: number | null | undefined): SmartLimit => ({ count: size ?? DEFAULT_DRAW_SIZE, sort: 'random', desc: false });

/** The limit saved with the rules: null when it has neither a count nor a sort. */
export const savedLimit = (limit: SmartLimit): SmartLimit | null => (limit.count !== null || limit.sort !== null ? limit : null);

/** A count box's text as a limit count: a whole number of at least 1, else none. */
export function limitCount(text: string): number | null {
	const n = Number(text.trim());
	return text.trim() !== '' && Number.isInteger(n) && n >= 1 ? n : null;
}

export interface SmartPreset {
	key: string;
	icon: string;
	color: string;
	rules: SmartGroup;
	limit: SmartLimit;
}

const rule = (field: string, op: string, value: RuleValue): SmartRule => ({ field, op, value });
const all = (...rules: SmartRule[]): SmartGroup => ({ match: 'all', rules });
const limit = (count: number | null, sort: string, desc: boolean): SmartLimit => ({ count, sort, desc });

/** The recipes, in their order. */
export const smartPresets: readonly SmartPreset[] = [
	{ key: 'most_played', icon: 'mynaui:fire', color: '#f97316', rules: all(rule('play_count', 'gt', 0)), limit: limit(100, 'play_count', true) },
	{ key: 'top_genres', icon: 'mynaui:star', color: '#8b5cf6', rules: all(rule('genre', 'in_top_played', 5)), limit: limit(100, 'random', false) },
	{ key: 'top_artists', icon: 'mynaui:heart', color: '#ec4899', rules: all(rule('artist', 'in_top_played', 10)), limit: limit(100, 'random', false) },
	{ key: 'best_rated', icon: 'mynaui:star', color: '#22c55e', rules: all(rule('rating', 'gte', 4)), limit: limit(null, 'rating', true) },
	{ key: 'never_played', icon: 'mynaui:moon', color: '#0ea5e9', rules: all(rule('play_count', 'eq', 0)), limit: limit(200, 'random', false) },
	{
		key: 'forgotten',
		icon: 'mynaui:cloud',
		color: '#f59e0b',
		rules: all(rule('play_count', 'gt', 0), rule('last_played_at', 'not_in_last', 180)),
		limit: limit(100, 'random', false)
	},
	{ key: 'recent', icon: 'mynaui:sun', color: '#14b8a6', rules: all(rule('created_at', 'in_last', 30)), limit: limit(null, 'created_at', true) },
	{ key: 'hires', icon: 'mynaui:lightning', color: '#6366f1', rules: all(rule('bits_per_sample', 'gte', 24)), limit: limit(null, 'sample_rate', true) }
];

export const presetNameKey = (preset: SmartPreset) => `smart.preset.${preset.key}`;
export const presetHintKey = (preset: SmartPreset) => `smart.preset.${preset.key}_hint`;

/** What the editor holds that a recipe replaces. */
export interface PresetTarget {
	rules: SmartGroup;
	limit: SmartLimit;
	name: string;
	/** The name last filled in from a recipe. */
	filledName: string | null;
	colorIndex: number;
	iconIndex: number;
}

/** The editor after choosing `preset`; a name the user typed stays. */
export function applyPreset(target: PresetTarget, preset: SmartPreset, t: Translate, mix: { size: number } | null): PresetTarget {
	const next: PresetTarget = {
		...target,
		rules: structuredClone(preset.rules),
		limit: mix ? mixLimit(mix.size) : { ...preset.limit }
	};
	if (target.name.trim() === '' || target.name === target.filledName) {
		next.name = t(presetNameKey(preset));
		next.filledName = next.name;
	}
	const color = playlistColors.indexOf(preset.color as (typeof playlistColors)[number]);
	if (color >= 0) next.colorIndex = color;
	const icon = playlistIcons.indexOf(preset.icon as (typeof playlistIcons)[number]);
	if (icon >= 0) next.iconIndex = icon;
	return next;
}

/** The footer's status line, by precedence. */
export type StatusLine =
	| { kind: 'error'; text: string }
	| { kind: 'counting' }
	| { kind: 'count'; count: number; word: 'smart.matching_one' | 'smart.matching_n'; line: { key: string; n?: number } | null }
	| { kind: 'none' };

export interface StatusInput {
	error: string;
	counting: boolean;
	count: number | null;
	mix: boolean;
	limit: SmartLimit;
	/** The plural category of the count in the interface language. */
	plural: (n: number) => string;
}

export function statusLine(s: StatusInput): StatusLine {
	if (s.error !== '') return { kind: 'error', text: s.error };
	if (s.counting) return { kind: 'counting' };
	if (s.count === null) return { kind: 'none' };
	const word = s.plural(s.count) === 'one' ? 'smart.matching_one' : 'smart.matching_n';
	let line: { key: string; n?: number } | null = null;
	if (s.mix) {
		const size = s.limit.count ?? DEFAULT_DRAW_SIZE;
		const drawn = Math.min(size, s.count);
		line = s.count === 0 ? { key: 'mix_view.empty_pool' } : { key: plural(drawn, 'mix_view.drawn_one', 'mix_view.drawn'), n: drawn };
	} else if (s.limit.count !== null && s.count > s.limit.count) {
		line = { key: plural(s.limit.count, 'smart.shown_one', 'smart.shown'), n: s.limit.count };
	}
	return { kind: 'count', count: s.count, word, line };
}
