import { describe, expect, it } from 'vitest';
import { translator } from './dictionary';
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

describe('counted texts in every language', () => {
	// Counts of 0, 1, 2, 5 and 21, through the plural pair of the dictionary.
	const counts = [0, 1, 2, 5, 21];
	const cases: [string, string, Record<string, string[]>][] = [
		[
			'playlists_view.import_m3u_missing_one',
			'playlists_view.import_m3u_missing',
			{
				fr: ['0 absents de la bibliothèque', '1 absent de la bibliothèque', '2 absents de la bibliothèque', '5 absents de la bibliothèque', '21 absents de la bibliothèque'],
				en: ['0 not in the library', '1 not in the library', '2 not in the library', '5 not in the library', '21 not in the library'],
				es: ['0 ausentes de la biblioteca', '1 ausente de la biblioteca', '2 ausentes de la biblioteca', '5 ausentes de la biblioteca', '21 ausentes de la biblioteca'],
				de: ['0 nicht in der Bibliothek', '1 nicht in der Bibliothek', '2 nicht in der Bibliothek', '5 nicht in der Bibliothek', '21 nicht in der Bibliothek'],
				it: ['0 assenti dalla libreria', '1 assente dalla libreria', '2 assenti dalla libreria', '5 assenti dalla libreria', '21 assenti dalla libreria']
			}
		],
		[
			'home.genre_count_one',
			'home.genre_count',
			{
				fr: ['0 titres', '1 titre', '2 titres', '5 titres', '21 titres'],
				en: ['0 tracks', '1 track', '2 tracks', '5 tracks', '21 tracks'],
				es: ['0 pistas', '1 pista', '2 pistas', '5 pistas', '21 pistas'],
				de: ['0 Titel', '1 Titel', '2 Titel', '5 Titel', '21 Titel'],
				it: ['0 brani', '1 brano', '2 brani', '5 brani', '21 brani']
			}
		],
		[
			'library_head.covers_done_one',
			'library_head.covers_done',
			{
				fr: ['0 pochettes récupérées', '1 pochette récupérée', '2 pochettes récupérées', '5 pochettes récupérées', '21 pochettes récupérées'],
				en: ['0 covers fetched', '1 cover fetched', '2 covers fetched', '5 covers fetched', '21 covers fetched'],
				es: ['0 portadas obtenidas', '1 portada obtenida', '2 portadas obtenidas', '5 portadas obtenidas', '21 portadas obtenidas'],
				de: ['0 Cover geladen', '1 Cover geladen', '2 Cover geladen', '5 Cover geladen', '21 Cover geladen'],
				it: ['0 copertine recuperate', '1 copertina recuperata', '2 copertine recuperate', '5 copertine recuperate', '21 copertine recuperate']
			}
		]
	];
	for (const [one, many, byLanguage] of cases) {
		for (const [lang, want] of Object.entries(byLanguage)) {
			it(`${many} in ${lang}`, () => {
				const t = translator(lang);
				expect(counts.map((n) => t(plural(n, one, many), { n }))).toEqual(want);
			});
		}
	}

	it('the tag editor reads 0 and 1 as one', () => {
		const want: Record<string, string[]> = {
			fr: ['0 valeur corrigée', '1 valeur corrigée', '2 valeurs corrigées', '5 valeurs corrigées', '21 valeurs corrigées'].map((v) => `Nettoyage\u00a0: ${v}`),
			en: ['0 value fixed', '1 value fixed', '2 values fixed', '5 values fixed', '21 values fixed'].map((v) => `Clean-up: ${v}`),
			it: ['0 valore corretto', '1 valore corretto', '2 valori corretti', '5 valori corretti', '21 valori corretti'].map((v) => `Pulizia: ${v}`)
		};
		for (const [lang, texts] of Object.entries(want)) {
			const t = translator(lang);
			expect(counts.map((n) => t(pluralAboveOne(n, 'workshop.cleaned_one', 'workshop.cleaned'), { n })), lang).toEqual(texts);
		}
	});
});
