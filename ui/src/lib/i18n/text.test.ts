import { describe, expect, it } from 'vitest';
import { fill, glossaryParts, i18nKey, placeholders, plural, pluralAboveOne, segments, stripGlossary, type Values } from './text';

describe('fill', () => {
	const cases: [string, Values, string][] = [
		['{n} titres', { n: 3 }, '3 titres'],
		['{a} et {b}', { a: 'x', b: 'y' }, 'x et y'],
		['{name} ajouté à {playlist}', { name: '{playlist}', playlist: 'Rock' }, '{playlist} ajouté à Rock'],
		['Liste {name}', { name: '{n}', n: 7 }, 'Liste {n}'],
		['Liste {name}', { name: '$& $1 $$ $` $\'' }, 'Liste $& $1 $$ $` $\''],
		['{n} sur {total}', { n: 1 }, '1 sur {total}'],
		['{inconnu}', {}, '{inconnu}'],
		['{toString}', {}, '{toString}'],
		['{ n } {}', { n: 1 }, '{ n } {}'],
		['{kHz} kHz', { kHz: 44.1 }, '44.1 kHz'],
		['{current_version}', { current_version: '1.2' }, '1.2'],
		['0 = {n}', { n: 0 }, '0 = 0']
	];
	for (const [text, values, want] of cases) {
		it(`${text} with ${JSON.stringify(values)}`, () => expect(fill(text, values)).toBe(want));
	}
});

describe('placeholders', () => {
	it('lists names in order, repeats included', () => {
		expect(placeholders('{a} {b_c} {a} {Z9} {9x} {}')).toEqual(['a', 'b_c', 'a', 'Z9']);
	});
});

describe('segments', () => {
	it('cuts a text at its placeholders', () => {
		expect(segments('Supprimer « {name} » ?', { name: 'Rock' })).toEqual([
			{ kind: 'text', text: 'Supprimer « ' },
			{ kind: 'slot', name: 'name', value: 'Rock' },
			{ kind: 'text', text: ' » ?' }
		]);
	});

	it('keeps unnamed placeholders as text and never reads values again', () => {
		expect(segments('{b}{n} de {x}', { b: '{x}', n: 2 })).toEqual([
			{ kind: 'slot', name: 'b', value: '{x}' },
			{ kind: 'slot', name: 'n', value: '2' },
			{ kind: 'text', text: ' de {x}' }
		]);
	});

	it('gives every placeholder a slot without values', () => {
		expect(segments('{n}')).toEqual([{ kind: 'slot', name: 'n', value: '' }]);
		expect(segments('sans rien')).toEqual([{ kind: 'text', text: 'sans rien' }]);
		expect(segments('')).toEqual([]);
	});
});

describe('plural keys', () => {
	const cases: [number, string, string][] = [
		[0, 'home.tracks_n', 'x.one'],
		[1, 'home.track_one', 'x.one'],
		[2, 'home.tracks_n', 'x.many'],
		[1.5, 'home.tracks_n', 'x.many'],
		[-1, 'home.tracks_n', 'x.one']
	];
	for (const [n, want, wantAboveOne] of cases) {
		it(`count ${n}`, () => {
			expect(plural(n, 'home.track_one', 'home.tracks_n')).toBe(want);
			expect(pluralAboveOne(n, 'x.one', 'x.many')).toBe(wantAboveOne);
		});
	}

	it('i18nKey gives its key back', () => expect(i18nKey('app.name')).toBe('app.name'));
});

describe('glossary markup', () => {
	it('splits a text into plain stretches and terms', () => {
		expect(glossaryParts('Le [[dop|DoP]] emballe du [[dsd|DSD]] dans du [[pcm|PCM]].')).toEqual([
			{ kind: 'text', text: 'Le ' },
			{ kind: 'term', id: 'dop', text: 'DoP' },
			{ kind: 'text', text: ' emballe du ' },
			{ kind: 'term', id: 'dsd', text: 'DSD' },
			{ kind: 'text', text: ' dans du ' },
			{ kind: 'term', id: 'pcm', text: 'PCM' },
			{ kind: 'text', text: '.' }
		]);
	});

	it('reads an unknown id or broken markup as plain text', () => {
		expect(glossaryParts('un [[autre|terme]] ici')).toEqual([{ kind: 'text', text: 'un terme ici' }]);
		expect(glossaryParts('[[pcm|PCM] et [[Dac|DAC]]')).toEqual([{ kind: 'text', text: '[[pcm|PCM] et [[Dac|DAC]]' }]);
		expect(glossaryParts('')).toEqual([]);
	});

	it('strips the markup for texts that are not rendered', () => {
		expect(stripGlossary('Le [[dop|DoP]] et [[autre|un autre]]')).toBe('Le DoP et un autre');
	});
});
