import { get, writable } from 'svelte/store';
import { describe, expect, it } from 'vitest';
import { lookup, translator, type Tree } from './dictionary';
import { formatNumber } from './format';
import { createLocaleStores, followDocumentLanguage, type SettingsMap } from './stores';

const tree: Tree = {
	settings: { language: 'Langue', deep: { more: 'Plus' } },
	app: { name: 'Kalvestra' }
};

describe('lookup', () => {
	const cases: [string, string][] = [
		['settings.language', 'Langue'],
		['settings.deep.more', 'Plus'],
		['settings', 'settings'], // a namespace is not a text
		['settings.deep', 'settings.deep'],
		['settings.language.more', 'settings.language.more'], // below a text
		['settings.language.length', 'settings.language.length'],
		['settings.missing', 'settings.missing'],
		['nothing.at.all', 'nothing.at.all'],
		['settings.constructor', 'settings.constructor'],
		['__proto__', '__proto__'],
		['settings.toString', 'settings.toString'],
		['', '']
	];
	for (const [key, want] of cases) {
		it(`"${key}" gives "${want}"`, () => expect(lookup(tree, key)).toBe(want));
	}
});

describe('translator', () => {
	it('reads the tree of each language and French for any other code', () => {
		const key = 'units.day_short';
		const cases: [string, string][] = [
			['fr', 'j'],
			['en', 'd'],
			['de', 'Tg.'],
			['pt', 'j'],
			['', 'j'],
			['EN', 'j']
		];
		for (const [code, want] of cases) expect(translator(code)(key), code).toBe(want);
	});

	it('fills placeholders when values are given', () => {
		expect(translator('fr')('sidebar.ago_min', { n: 5 })).toBe('il y a 5 min');
		expect(translator('en')('sidebar.ago_min')).toBe('{n} min ago');
	});

	it('keeps one function per language', () => {
		expect(translator('en')).toBe(translator('en'));
		expect(translator('pt')).toBe(translator('fr'));
	});
});

describe('currentLocale and t', () => {
	it('follow the language setting at once, French when it is empty', () => {
		const settings = writable<SettingsMap>({ language: 'fr' });
		const { currentLocale, t } = createLocaleStores(settings);
		const seen: string[] = [];
		const stop = t.subscribe((tr) => seen.push(tr('units.day_short')));
		expect(get(currentLocale)).toBe('fr');

		settings.set({ language: 'en' });
		expect(get(currentLocale)).toBe('en');
		expect(get(t)('units.day_short')).toBe('d');

		settings.set({ language: 'en', theme: 'dark' }); // another key changes: no redraw
		settings.set({ language: '' });
		expect(get(currentLocale)).toBe('fr');
		settings.set({});
		expect(get(currentLocale)).toBe('fr');
		stop();
		expect(seen).toEqual(['j', 'd', 'j']);
	});

	it('show French texts for "pt" and format numbers for "pt"', () => {
		const { currentLocale, t } = createLocaleStores(writable<SettingsMap>({ language: 'pt' }));
		expect(get(currentLocale)).toBe('pt');
		expect(get(t)('sidebar.just_now')).toBe('à l’instant');
		expect(formatNumber(1234.5, get(currentLocale))).toBe(new Intl.NumberFormat('pt').format(1234.5));
		expect(formatNumber(1234.5, get(currentLocale))).not.toBe(formatNumber(1234.5, 'fr'));
	});

	it('set the document language at once and on every change, French for "pt"', () => {
		const settings = writable<SettingsMap>({});
		const root = { lang: 'en' };
		const stop = followDocumentLanguage(createLocaleStores(settings).currentLocale, root);
		expect(root.lang).toBe('fr');
		settings.set({ language: 'de' });
		expect(root.lang).toBe('de');
		settings.set({ language: 'pt' });
		expect(root.lang).toBe('fr');
		stop();
		settings.set({ language: 'it' });
		expect(root.lang).toBe('fr');
	});
});
