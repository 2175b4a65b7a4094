import { describe, expect, it } from 'vitest';
import { accentSelection, libraryTabChips, listRows, presetValue, toggleLibraryTab, windowStyle } from './appearance';

describe('library tab chips', () => {
	const chip = (value: string, tab: string) => libraryTabChips(value).find((c) => c.tab === tab)!;
	it.each([
		{ value: '["tracks"]', tab: 'tracks', checked: true, disabled: true },
		{ value: '["tracks"]', tab: 'years', checked: false, disabled: false },
		{ value: '["tracks","albums"]', tab: 'tracks', checked: true, disabled: false },
		{ value: 'pas du json', tab: 'genres', checked: true, disabled: false }
	])('$value: $tab checked $checked, disabled $disabled', ({ value, tab, checked, disabled }) => {
		expect(chip(value, tab)).toEqual({ tab, checked, disabled });
	});

	it.each([
		{ value: '["tracks"]', tab: 'years', want: '["tracks","years"]' },
		{ value: '["years","tracks"]', tab: 'albums', want: '["tracks","albums","years"]' },
		{ value: '["tracks","years"]', tab: 'tracks', want: '["years"]' },
		{ value: '["tracks"]', tab: 'tracks', want: null }
	] as const)('$value, clicking $tab stores $want', ({ value, tab, want }) => {
		expect(toggleLibraryTab(value, tab)).toBe(want);
	});
});

describe('accent selection', () => {
	it.each([
		{ stored: '', current: '#22c55e', preset: '#22c55e' },
		{ stored: '#3B82F6', current: '#3b82f6', preset: '#3b82f6' },
		{ stored: '#3b82f6', current: '#3b82f6', preset: '#3b82f6' },
		{ stored: '#123456', current: '#123456', preset: null },
		{ stored: 'bleu', current: '#22c55e', preset: '#22c55e' },
		{ stored: '#12345', current: '#22c55e', preset: '#22c55e' }
	])('"$stored" shows $current', ({ stored, current, preset }) => {
		expect(accentSelection(stored)).toEqual({ current, preset });
	});

	it.each([
		['#22c55e', ''],
		['#22C55E', ''],
		['#EC4899', '#ec4899']
	])('the preset %s stores "%s"', (color, want) => expect(presetValue(color)).toBe(want));
});

describe('list chips', () => {
	const liked = (settings: Record<string, string>) => listRows(settings)[0];
	const recent = (settings: Record<string, string>) => listRows(settings)[1];
	it.each([
		{ settings: { show_favorites: 'false', show_liked_in_playlists: 'true' }, checked: false, disabled: true, note: 'settings.liked_needs_favorites' },
		{ settings: { show_favorites: 'false', show_liked_in_playlists: 'false' }, checked: false, disabled: true, note: 'settings.liked_needs_favorites' },
		{ settings: { show_favorites: 'true', show_liked_in_playlists: 'false' }, checked: false, disabled: false, note: 'settings.builtin_playlists_hidden_note' },
		{ settings: {}, checked: true, disabled: false, note: null }
	])('liked with $settings', ({ settings, checked, disabled, note }) => {
		const row = liked(settings);
		expect(row.chips.map((c) => [c.checked, c.disabled])).toEqual([[checked, disabled]]);
		expect(row.note).toBe(note);
	});

	it.each([
		{ settings: { show_recent_in_home: 'false' }, checked: [true, false], note: null },
		{ settings: { show_recent_in_home: 'false', show_recent_in_playlists: 'false' }, checked: [false, false], note: 'settings.builtin_playlists_hidden_note' }
	])('recent with $settings', ({ settings, checked, note }) => {
		expect(recent(settings).chips.map((c) => c.checked)).toEqual(checked);
		expect(recent(settings).note).toBe(note);
	});
});

describe('window style', () => {
	it.each([
		['', 'auto'],
		['macos', 'macos'],
		['linux', 'linux'],
		['amiga', 'auto']
	])('"%s" selects %s', (value, want) => expect(windowStyle(value)).toBe(want));
});
