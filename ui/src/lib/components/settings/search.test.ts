import { describe, expect, it } from 'vitest';
import { rowTexts, settingsMatches } from './search';

describe('settingsMatches', () => {
	const sleep = rowTexts('Pas de mise en veille pendant la lecture', "L'ordinateur reste éveillé", 'veille sleep suspend');
	const timer = rowTexts('Bouton minuteur de veille', 'Affiché dans la barre du haut');
	const tray = rowTexts('Réduire dans la barre système', 'Fermer la fenêtre garde la musique', 'tray');
	const cases: { query: string; texts: (string | null | undefined)[]; want: boolean; why: string }[] = [
		{ query: 'veille', texts: sleep, want: true, why: 'a word of the title' },
		{ query: 'VEILLE', texts: timer, want: true, why: 'capitals' },
		{ query: 'véille', texts: sleep, want: true, why: 'an accent the text lacks' },
		{ query: 'eveille', texts: sleep, want: true, why: 'an accent the query lacks' },
		{ query: '  veille  ', texts: timer, want: true, why: 'spaces around the query' },
		{ query: 'veille', texts: tray, want: false, why: 'found nowhere' },
		{ query: 'tray', texts: tray, want: true, why: 'a keyword' },
		{ query: 'lecture sleep', texts: sleep, want: false, why: 'words in another order than the joined texts' },
		{ query: 'lecture l', texts: sleep, want: true, why: 'across the join of title and description' },
		{ query: '', texts: tray, want: true, why: 'an empty query' },
		{ query: '   ', texts: [], want: true, why: 'a blank query, even with no texts' },
		{ query: 'x', texts: [], want: false, why: 'no texts' },
		{ query: 'dac', texts: rowTexts('DSD natif', 'Envoie le [[dac|DAC]] tel quel'), want: true, why: 'the shown text of a glossary mark' },
		{ query: 'dac|', texts: rowTexts('DSD natif', 'Envoie le [[dac|DAC]] tel quel'), want: false, why: 'the markup itself' },
		{ query: 'a b', texts: ['a', '', null, 'b'], want: true, why: 'empty texts left out of the join' }
	];
	for (const c of cases) it(`${c.want ? 'matches' : 'does not match'}: ${c.why}`, () => expect(settingsMatches(c.query, c.texts)).toBe(c.want));
});
