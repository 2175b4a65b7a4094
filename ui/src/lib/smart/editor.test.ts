import { describe, expect, it } from 'vitest';
import { translator } from '$lib/i18n';
import { playlistColors, playlistIcons } from '$lib/stores/playlists';
import {
	applyPreset,
	canAddGroup,
	changeField,
	changeOperator,
	cleanRules,
	fieldList,
	limitCount,
	mixLimit,
	newGroup,
	newRule,
	NO_LIMIT,
	savedLimit,
	setPairSide,
	smartPresets,
	statusLine,
	tagLabel,
	withDefaultRule,
	type PresetTarget,
	type StatusInput
} from './editor';
import { fieldLabel, type RuleField, type RuleValue, type RuleVocabulary, type SmartGroup, type SmartLimit, type SmartRule } from './summary';

// The vocabulary the backend publishes: its fields by kind and its operators (":0" / ":2" give the arity).
const published: Record<string, string> = {
	text: 'title artist album album_artist genre year audio_format extension filename path',
	number: 'duration rating play_count track_number disc_number bitrate sample_rate bits_per_sample channels file_size',
	date: 'created_at last_played_at',
	bool: 'favorite is_available'
};
const publishedOps: Record<string, string> = {
	text: 'contains not_contains is is_not starts_with ends_with is_empty:0 is_not_empty:0 in_top_played',
	number: 'eq neq gt gte lt lte between:2 is_empty:0 is_not_empty:0',
	date: 'before after in_last not_in_last is_empty:0 is_not_empty:0',
	bool: 'is_true:0 is_false:0'
};
const vocabulary: RuleVocabulary = {
	fields: Object.entries(published).flatMap(([kind, keys]) => keys.split(' ').map((key) => ({ key, label: key, kind }))),
	operators: Object.fromEntries(
		Object.entries(publishedOps).map(([kind, ops]) => [
			kind,
			ops.split(' ').map((op) => {
				const [key, arity] = op.split(':');
				return { key, label: key, arity: Number(arity ?? 1) };
			})
		])
	)
};
const fields = fieldList(vocabulary, [{ key: 'mood', filled: 3 }]);
const fr = translator('fr');

const r = (field: string, op: string, value: RuleValue): SmartRule => ({ field, op, value });
const all = (...rules: SmartGroup['rules']): SmartGroup => ({ match: 'all', rules });
const any = (...rules: SmartGroup['rules']): SmartGroup => ({ match: 'any', rules });

describe('cleanRules', () => {
	const cases: [string, SmartGroup, SmartGroup][] = [
		['drops a blank text value', all(r('title', 'contains', '  '), r('artist', 'contains', 'Nina')), all(r('artist', 'contains', 'Nina'))],
		['drops a blank tag rule', all(r('tag:mood', 'contains', ''), r('tag:mood', 'contains', 'calm')), all(r('tag:mood', 'contains', 'calm'))],
		[
			'removes nested groups left empty, innermost first',
			any(r('title', 'contains', 'x'), all(r('title', 'contains', ''), any(r('album', 'is', ' ')))),
			any(r('title', 'contains', 'x'))
		],
		[
			'keeps a nested group with a rule left, with its match',
			all(any(r('genre', 'is', 'Jazz'), r('genre', 'is', '')), all(r('year', 'is', ''))),
			all(any(r('genre', 'is', 'Jazz')))
		],
		['leaves the root empty when every rule is blank', any(r('title', 'contains', '')), any()],
		[
			'sets the value of a no-value operator to null',
			all(r('genre', 'is_empty', 'left over'), r('favorite', 'is_true', ''), r('created_at', 'is_not_empty', [1, 2])),
			all(r('genre', 'is_empty', null), r('favorite', 'is_true', null), r('created_at', 'is_not_empty', null))
		],
		[
			'keeps a pair only with exactly two items',
			all(
				r('duration', 'between', [60, 90]),
				r('duration', 'between', [60] as unknown as RuleValue),
				r('duration', 'between', [1, 2, 3] as unknown as RuleValue),
				r('duration', 'between', '60'),
				r('duration', 'between', null)
			),
			all(r('duration', 'between', [60, 90]))
		],
		[
			'keeps a number value, 0 included, and drops a null one',
			all(r('rating', 'gte', 4), r('play_count', 'eq', 0), r('play_count', 'gt', null)),
			all(r('rating', 'gte', 4), r('play_count', 'eq', 0))
		],
		['keeps a typed number text', all(r('rating', 'gte', '4'), r('rating', 'lt', ' ')), all(r('rating', 'gte', '4'))],
		[
			'gives an unknown operator one value',
			all(r('rating', 'odd', ''), r('rating', 'odd', [1, 2]), r('mystery', 'contains', 'x')),
			all(r('rating', 'odd', [1, 2]), r('mystery', 'contains', 'x'))
		]
	];
	it.each(cases)('%s', (_, group, want) => expect(cleanRules(group, vocabulary, fields)).toEqual(want));

	it('leaves the rule set it cleans untouched', () => {
		const group = all(r('genre', 'is_empty', 'x'), any(r('title', 'contains', '')));
		const before = structuredClone(group);
		cleanRules(group, vocabulary, fields);
		expect(group).toEqual(before);
	});
});

describe('changeField', () => {
	const noBoolOps: RuleVocabulary = { ...vocabulary, operators: { ...vocabulary.operators, bool: [] } };
	const numbersOnly: RuleVocabulary = { fields: vocabulary.fields, operators: { number: vocabulary.operators.number } };
	const cases: [string, SmartRule, string, RuleVocabulary, SmartRule][] = [
		['title contains → play_count resets to eq and null', r('title', 'contains', 'x'), 'play_count', vocabulary, r('play_count', 'eq', null)],
		['genre is → artist keeps operator and value', r('genre', 'is', 'Jazz'), 'artist', vocabulary, r('artist', 'is', 'Jazz')],
		['duration between → rating keeps the pair', r('duration', 'between', [60, 90]), 'rating', vocabulary, r('rating', 'between', [60, 90])],
		['title is_empty → created_at keeps is_empty', r('title', 'is_empty', null), 'created_at', vocabulary, r('created_at', 'is_empty', null)],
		['title contains → favorite takes is_true', r('title', 'contains', 'x'), 'favorite', vocabulary, r('favorite', 'is_true', null)],
		['play_count gt → a tag field takes contains', r('play_count', 'gt', 5), 'tag:mood', vocabulary, r('tag:mood', 'contains', null)],
		['rating gte → an unknown field counts as text', r('rating', 'gte', '4'), 'mystery', vocabulary, r('mystery', 'contains', null)],
		['to a kind with no operators → is and null', r('title', 'contains', 'x'), 'favorite', noBoolOps, r('favorite', 'is', null)],
		['to a kind missing without a text list → is and null', r('rating', 'gte', 4), 'created_at', numbersOnly, r('created_at', 'is', null)]
	];
	it.each(cases)('%s', (_, rule, field, vocab, want) => expect(changeField(rule, field, vocab, fields)).toEqual(want));
});

describe('setPairSide', () => {
	it('fills a pair side by side: 60 in the first box gives [60, 0], then 90 in the second [60, 90]', () => {
		// The operator changes to between with the one value still typed.
		const rule = changeOperator(r('duration', 'gte', '45'), 'between');
		expect(rule).toEqual(r('duration', 'between', '45'));
		const first = setPairSide(rule.value, 0, 60);
		expect(first).toEqual([60, 0]);
		expect(setPairSide(first, 1, 90)).toEqual([60, 90]);
	});

	const cases: [RuleValue, 0 | 1, number, [number, number]][] = [
		[null, 1, 5, [0, 5]],
		['', 0, 60, [60, 0]],
		[[60, 90], 0, 30, [30, 90]],
		[[60, 90], 1, Number.NaN, [60, 0]]
	];
	it.each(cases)('%j side %i ← %d gives %j', (value, side, n, want) => expect(setPairSide(value, side, n)).toEqual(want));

	it('gives a new pair', () => {
		const pair: [number, number] = [1, 2];
		setPairSide(pair, 0, 9);
		expect(pair).toEqual([1, 2]);
	});
});

describe('groups', () => {
	it.each([
		[0, true],
		[1, true],
		[2, false],
		[3, false]
	])('canAddGroup(%i) is %s', (depth, want) => expect(canAddGroup(depth)).toBe(want));

	it.each([
		['all', 'any'],
		['any', 'all']
	] as const)('a new group under "%s" matches "%s" and holds one new rule', (match, want) => {
		expect(newGroup({ match, rules: [] }, fields)).toEqual({ match: want, rules: [r('title', 'contains', '')] });
	});

	it('adds a rule on the first field, title when there is none', () => {
		expect(newRule([{ key: 'artist', label: 'Artist', kind: 'text' }])).toEqual(r('artist', 'contains', ''));
		expect(newRule([])).toEqual(r('title', 'contains', ''));
	});

	it('starts an empty rule set from rating gte "4"', () => {
		expect(withDefaultRule(any())).toEqual(all(r('rating', 'gte', '4')));
		const loaded = any(r('genre', 'is', 'Jazz'));
		expect(withDefaultRule(loaded)).toBe(loaded);
	});
});

describe('applyPreset', () => {
	const preset = (key: string) => smartPresets.find((p) => p.key === key)!;
	const start = (over: Partial<PresetTarget> = {}): PresetTarget => ({
		rules: all(),
		limit: { ...NO_LIMIT },
		name: '',
		filledName: null,
		colorIndex: 9,
		iconIndex: 11,
		...over
	});

	it('offers the eight recipes in order', () => {
		expect(smartPresets.map((p) => p.key)).toEqual(['most_played', 'top_genres', 'top_artists', 'best_rated', 'never_played', 'forgotten', 'recent', 'hires']);
	});

	it('names an unnamed playlist, then renames it with the next recipe', () => {
		const first = applyPreset(start(), preset('most_played'), fr, null);
		expect([first.name, first.filledName]).toEqual(['Les plus écoutés', 'Les plus écoutés']);
		const second = applyPreset(first, preset('forgotten'), fr, null);
		expect([second.name, second.filledName]).toEqual(['Oubliés', 'Oubliés']);
	});

	const names: [string, string, string | null, string][] = [
		['a blank name', '   ', null, 'Oubliés'],
		['a typed name', 'Soirée', null, 'Soirée'],
		['a name typed over a filled one', 'Soirée', 'Les plus écoutés', 'Soirée']
	];
	it.each(names)('with %s gives the right name', (_, name, filledName, want) => {
		const next = applyPreset(start({ name, filledName }), preset('forgotten'), fr, null);
		expect(next.name).toBe(want);
		expect(next.filledName).toBe(want === 'Oubliés' ? 'Oubliés' : filledName);
	});

	it.each(smartPresets.map((p) => [p.key, p] as const))('%s sets its colour, icon, rules and limit', (_, p) => {
		const next = applyPreset(start(), p, fr, null);
		expect(playlistColors[next.colorIndex]).toBe(p.color);
		expect(playlistIcons[next.iconIndex]).toBe(p.icon);
		expect(next.rules).toEqual(p.rules);
		expect(next.limit).toEqual(p.limit);
		expect(next.name).toBe(fr(`smart.preset.${p.key}`));
		// Recipe values are numbers; random draws are ascending.
		expect(p.rules.rules.every((n) => typeof (n as SmartRule).value === 'number')).toBe(true);
		if (p.limit.sort === 'random') expect(p.limit.desc).toBe(false);
	});

	it.each([30, 100])('in a mix of %i draws the limit is that draw at random', (size) => {
		expect(applyPreset(start(), preset('most_played'), fr, { size }).limit).toEqual({ count: size, sort: 'random', desc: false });
	});

	it('takes 50 draws when a mix has no size', () => expect(mixLimit(null)).toEqual({ count: 50, sort: 'random', desc: false }));

	it('hands out copies of the recipe', () => {
		const before = structuredClone(smartPresets);
		const next = applyPreset(start(), preset('forgotten'), fr, null);
		(next.rules.rules[0] as SmartRule).value = 99;
		next.rules.rules.push(r('title', 'contains', 'x'));
		next.rules.match = 'any';
		next.limit.count = 1;
		expect(smartPresets).toEqual(before);
	});
});

describe('statusLine', () => {
	const en = new Intl.PluralRules('en');
	const frPlural = new Intl.PluralRules('fr');
	const input = (over: Partial<StatusInput>): StatusInput => ({
		error: '',
		counting: false,
		count: null,
		mix: false,
		limit: NO_LIMIT,
		plural: (n) => en.select(n),
		...over
	});
	const capped = (count: number | null): SmartLimit => ({ count, sort: null, desc: true });

	const cases: [string, Partial<StatusInput>, ReturnType<typeof statusLine>][] = [
		['250 matches over a limit of 100', { count: 250, limit: capped(100) }, { kind: 'count', count: 250, word: 'smart.matching_n', line: { key: 'smart.shown', n: 100 } }],
		['100 matches at a limit of 100', { count: 100, limit: capped(100) }, { kind: 'count', count: 100, word: 'smart.matching_n', line: null }],
		['250 matches without a limit', { count: 250 }, { kind: 'count', count: 250, word: 'smart.matching_n', line: null }],
		['a mix of 100 with 40 matches', { count: 40, mix: true, limit: mixLimit(100) }, { kind: 'count', count: 40, word: 'smart.matching_n', line: { key: 'mix_view.drawn', n: 40 } }],
		['a mix of 30 with 40 matches', { count: 40, mix: true, limit: mixLimit(30) }, { kind: 'count', count: 40, word: 'smart.matching_n', line: { key: 'mix_view.drawn', n: 30 } }],
		['a mix without a size', { count: 80, mix: true, limit: capped(null) }, { kind: 'count', count: 80, word: 'smart.matching_n', line: { key: 'mix_view.drawn', n: 50 } }],
		['a mix with no match', { count: 0, mix: true, limit: mixLimit(100) }, { kind: 'count', count: 0, word: 'smart.matching_n', line: { key: 'mix_view.empty_pool' } }],
		['one match in English', { count: 1 }, { kind: 'count', count: 1, word: 'smart.matching_one', line: null }],
		['0 in French', { count: 0, plural: (n) => frPlural.select(n) }, { kind: 'count', count: 0, word: 'smart.matching_one', line: null }],
		['2 in French', { count: 2, plural: (n) => frPlural.select(n) }, { kind: 'count', count: 2, word: 'smart.matching_n', line: null }],
		['nothing counted yet', {}, { kind: 'none' }],
		['counting over a count', { counting: true, count: 5 }, { kind: 'counting' }],
		['an error over counting and a count', { error: 'boom', counting: true, count: 5 }, { kind: 'error', text: 'boom' }]
	];
	it.each(cases)('%s', (_, over, want) => expect(statusLine(input(over))).toEqual(want));

	it('reads "0 morceau correspond" in French', () => {
		const line = statusLine(input({ count: 0, plural: (n) => frPlural.select(n) }));
		expect(line.kind === 'count' && `${line.count} ${fr(line.word)}`).toBe('0 morceau correspond');
	});
});

describe('limits', () => {
	const cases: [SmartLimit, SmartLimit | null][] = [
		[NO_LIMIT, null],
		[{ count: null, sort: null, desc: false }, null],
		[{ count: 10, sort: null, desc: true }, { count: 10, sort: null, desc: true }],
		[{ count: null, sort: 'random', desc: false }, { count: null, sort: 'random', desc: false }],
		[{ count: null, sort: 'rating', desc: true }, { count: null, sort: 'rating', desc: true }]
	];
	it.each(cases)('savedLimit(%j) is %j', (limit, want) => expect(savedLimit(limit)).toEqual(want));

	it.each([
		['', null],
		['  ', null],
		['0', null],
		['-3', null],
		['2.5', null],
		['abc', null],
		['12', 12],
		[' 7 ', 7]
	] as const)('limitCount(%j) is %j', (text, want) => expect(limitCount(text)).toBe(want));
});

describe('fields and labels', () => {
	it.each([
		['custom:mood_2', 'mood_2'],
		['encoded_by', 'encoded by'],
		['musicbrainz_album_id', 'musicbrainz album id'],
		['mood', 'mood']
	])('tagLabel(%j) is %j', (key, want) => expect(tagLabel(key)).toBe(want));

	it('puts one text field per tag key after the published fields', () => {
		const list = fieldList(vocabulary, [
			{ key: 'custom:mood_2', filled: 4 },
			{ key: 'encoded_by', filled: 1 }
		]);
		expect(list.slice(0, vocabulary.fields.length)).toEqual(vocabulary.fields);
		expect(list.slice(vocabulary.fields.length)).toEqual([
			{ key: 'tag:custom:mood_2', label: 'mood_2', kind: 'text' },
			{ key: 'tag:encoded_by', label: 'encoded by', kind: 'text' }
		]);
	});

	// A dictionary lookup answers the key itself when it has no text.
	const dictionary: Record<string, string> = { 'smart.field.duration': 'Durée (s)', 'columns.duration': 'Durée', 'columns.title': 'Titre' };
	const t = (key: string) => dictionary[key] ?? key;
	const labels: [RuleField, string][] = [
		[{ key: 'duration', label: 'Duration', kind: 'number' }, 'Durée (s)'],
		[{ key: 'title', label: 'Title', kind: 'text' }, 'Titre'],
		[{ key: 'tag:custom:mood_2', label: 'mood_2', kind: 'text' }, 'mood_2']
	];
	it.each(labels)('labels %j as %j', (field, want) => expect(fieldLabel(field, t)).toBe(want));
});
