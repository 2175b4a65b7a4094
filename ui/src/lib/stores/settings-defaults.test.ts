import { describe, expect, it } from 'vitest';
import {
	libraryTabsPosition,
	normalizeLibraryTabs,
	settingIsOn,
	settingsDefaults,
	systemLanguage,
	type SettingKey
} from './settings-defaults';

describe('settingsDefaults', () => {
	it('holds the 62 known keys, every value a text', () => {
		expect(Object.keys(settingsDefaults)).toHaveLength(62);
		for (const value of Object.values(settingsDefaults)) expect(typeof value).toBe('string');
	});

	it('keeps the defaults other parts rely on', () => {
		expect(settingsDefaults.theme).toBe('dark');
		expect(settingsDefaults.accent_color).toBe('');
		expect(settingsDefaults.library_tabs).toBe('["tracks","artists","albums","genres","folders"]');
		expect(settingsDefaults.track_columns).toBe('["artist","album","rating","duration"]');
		expect(settingsDefaults.sidebar_order).toBe('["playlists","online","pins"]');
	});
});

describe('reading convention', () => {
	const cases: { key: SettingKey; value: string | undefined; on: boolean }[] = [
		{ key: 'gapless', value: 'true', on: true },
		{ key: 'gapless', value: 'false', on: false },
		{ key: 'gapless', value: 'FALSE', on: true },
		{ key: 'gapless', value: '', on: true },
		{ key: 'gapless', value: undefined, on: true },
		{ key: 'scan_on_startup', value: 'true', on: true },
		{ key: 'scan_on_startup', value: 'True', on: false },
		{ key: 'scan_on_startup', value: '1', on: false },
		{ key: 'scan_on_startup', value: undefined, on: false },
		{ key: 'show_open_buttons', value: 'true', on: true },
		{ key: 'show_open_buttons', value: 'yes', on: false },
		{ key: 'show_open_buttons', value: '', on: false }
	];
	for (const c of cases) {
		it(`${c.key} = ${JSON.stringify(c.value)} is ${c.on ? 'on' : 'off'}`, () => {
			expect(settingIsOn({ [c.key]: c.value } as Record<SettingKey, string>, c.key)).toBe(c.on);
		});
	}
});

describe('library tabs', () => {
	const fallback = ['tracks', 'artists', 'albums', 'genres', 'folders'];
	const cases: { value: string | null; want: string[] }[] = [
		{ value: '["mixes","tracks","years"]', want: ['tracks', 'years', 'mixes'] },
		{ value: '["playlists","playlists",3,"bogus","albums"]', want: ['albums', 'playlists'] },
		{ value: '[]', want: fallback },
		{ value: '', want: fallback },
		{ value: null, want: fallback },
		{ value: '{"tracks":true}', want: fallback },
		{ value: 'tracks', want: fallback },
		{ value: '["bogus"]', want: fallback },
		{ value: 'x', want: fallback },
		{ value: '["foo"]', want: fallback },
		{ value: '["mixes","tracks","tracks"]', want: ['tracks', 'mixes'] }
	];
	for (const c of cases) {
		it(`normalises ${JSON.stringify(c.value)}`, () => expect(normalizeLibraryTabs(c.value)).toEqual(c.want));
	}

	const positions: [string | undefined, string][] = [
		['sidebar', 'sidebar'],
		['top', 'top'],
		['both', 'both'],
		['top ', 'both'],
		['', 'both'],
		[undefined, 'both']
	];
	for (const [value, want] of positions) {
		it(`position ${JSON.stringify(value)} reads as ${want}`, () => expect(libraryTabsPosition(value)).toBe(want));
	}
});

describe('systemLanguage', () => {
	const cases: { preferred: string[]; primary: string; want: string }[] = [
		{ preferred: ['de-DE', 'fr-FR'], primary: 'de-DE', want: 'de' },
		{ preferred: ['pt-BR'], primary: 'pt-BR', want: 'en' },
		{ preferred: ['pt-BR', 'IT'], primary: 'pt-BR', want: 'it' },
		{ preferred: [], primary: 'es-ES', want: 'es' },
		{ preferred: [], primary: '', want: 'en' }
	];
	for (const c of cases) {
		it(`${c.preferred.join(',')} / ${c.primary} gives ${c.want}`, () =>
			expect(systemLanguage(c.preferred, c.primary)).toBe(c.want));
	}
});
