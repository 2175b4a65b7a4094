import { describe, expect, it } from 'vitest';
import { translator } from '$lib/i18n';
import { smartRulesSummary, type RuleVocabulary, type SmartGroup } from './summary';

const vocabulary: RuleVocabulary = {
	fields: [
		{ key: 'artist', label: 'Artist', kind: 'text' },
		{ key: 'genre', label: 'Genre', kind: 'text' },
		{ key: 'year', label: 'Year', kind: 'text' },
		{ key: 'rating', label: 'Rating', kind: 'number' },
		{ key: 'duration', label: 'Duration', kind: 'number' },
		{ key: 'favorite', label: 'Favorite', kind: 'bool' }
	],
	operators: {
		text: [
			{ key: 'contains', label: 'contains', arity: 1 },
			{ key: 'is_empty', label: 'is empty', arity: 0 }
		],
		number: [
			{ key: 'gte', label: '>=', arity: 1 },
			{ key: 'between', label: 'between', arity: 2 }
		],
		bool: [{ key: 'is_true', label: 'is true', arity: 0 }]
	}
};
const fields = [...vocabulary.fields, { key: 'tag:mood', label: 'mood', kind: 'text' }];
const t = translator('fr');

describe('smartRulesSummary', () => {
	const cases: [string, SmartGroup, string][] = [
		['joins "all" with et', { match: 'all', rules: [{ field: 'artist', op: 'contains', value: 'Nina' }, { field: 'rating', op: 'gte', value: 4 }] }, 'Artiste contient Nina et Notation au moins 4'],
		['joins "any" with ou', { match: 'any', rules: [{ field: 'genre', op: 'is_empty', value: null }, { field: 'favorite', op: 'is_true', value: null }] }, 'Genre est vide ou Favori est vrai'],
		[
			'puts a nested group in parentheses',
			{ match: 'all', rules: [{ field: 'year', op: 'contains', value: '197' }, { match: 'any', rules: [{ field: 'genre', op: 'contains', value: 'Jazz' }, { field: 'genre', op: 'contains', value: 'Soul' }] }] },
			'Année contient 197 et (Genre contient Jazz ou Genre contient Soul)'
		],
		['words a pair with summary_between', { match: 'all', rules: [{ field: 'duration', op: 'between', value: [60, 300] }] }, 'Durée (s) entre 60 et 300'],
		['shows the key of an unknown field and operator', { match: 'all', rules: [{ field: 'mystery', op: 'odd', value: 'x' }] }, 'mystery odd x'],
		['takes a tag field\'s own label', { match: 'all', rules: [{ field: 'tag:mood', op: 'contains', value: 'calm' }] }, 'mood contient calm']
	];
	it.each(cases)('%s', (_, rules, want) => expect(smartRulesSummary(rules, vocabulary, fields, t)).toBe(want));

	it('leaves the limit out', () => {
		const rules = { match: 'all' as const, rules: [{ field: 'rating', op: 'gte', value: 4 }], limit: { count: 10, sort: 'random', desc: false } };
		expect(smartRulesSummary(rules, vocabulary, fields, t)).toBe('Notation au moins 4');
	});
});
