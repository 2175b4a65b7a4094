import { describe, expect, it } from 'vitest';
import { foldedIncludes, searchFold } from './fold';

describe('search fold', () => {
	// [typed, stored]: both fold to the same text
	const pairs: [string, string][] = [
		['emile', 'Émile'],
		['emile brule', 'Émile Brûlé'],
		['odegaard', 'Ødegaard'],
		['strasse', 'Straße'],
		['kovac', 'Kovač'],
		['soren', 'Søren'],
		['aether', 'Æther'],
		['lodz', 'Łódź'],
		['thor', 'Þór'],
		['emile', 'E\u0301mile']
	];
	it.each(pairs)('%s finds %s', (typed, stored) => {
		expect(searchFold(stored)).toBe(searchFold(typed));
		expect(foldedIncludes(`Album de ${stored}`, typed)).toBe(true);
		expect(foldedIncludes(stored, stored.toUpperCase())).toBe(true);
	});

	it('leaves other scripts as they are, lower-cased', () => {
		expect(searchFold('東京事変')).toBe('東京事変');
		expect(searchFold('한국어')).toBe('한국어');
		expect(searchFold('か\u3099')).toBe('か\u3099');
		expect(searchFold('ΣΊΣΥΦΟΣ')).toBe('σίσυφος');
		expect(searchFold('Йошкар-Ола')).toBe('йошкар-ола');
		expect(foldedIncludes('東京事変', 'とうきょう')).toBe(false);
	});
});
