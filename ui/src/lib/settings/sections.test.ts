import { describe, expect, it } from 'vitest';
import { settingsDefaults, type SettingsMap } from '$lib/stores/settings-defaults';
import { changedKeys, currentSection, linkedSections, modifiedKey, opensAtTop, settingsSections } from './sections';

const section = (id: string) => settingsSections.find((s) => s.id === id)!;
const defaults: SettingsMap = { ...settingsDefaults };

describe('settings sections', () => {
	it('lists the ten sections in order, linking only those with a page', () => {
		expect(settingsSections.map((s) => s.id)).toEqual(['general', 'appearance', 'audio', 'network', 'online', 'remote', 'storage', 'shortcuts', 'guide', 'about']);
		expect(linkedSections().map((s) => s.id)).toEqual(['general', 'appearance', 'audio', 'network', 'online', 'remote', 'storage', 'shortcuts', 'guide', 'about']);
	});

	it.each([
		['/settings/appearance', 'appearance'],
		['/settings/general', 'general'],
		['/settings/audio', 'audio'],
		['/settings', null],
		['/settings/nowhere', null],
		['/settings/general/more', 'general']
	])('the section of %s is %s', (path, id) => {
		expect(currentSection(path)?.id ?? null).toBe(id);
	});
});

describe('changed keys for restore', () => {
	it.each<[string, string, Partial<SettingsMap>, string[]]>([
		['defaults', 'general', {}, []],
		['the default tabs in another order', 'appearance', { library_tabs: '["folders","genres","albums","artists","tracks"]' }, []],
		['the default tabs with an unknown one and a repeat', 'appearance', { library_tabs: '["tracks","bogus","artists","albums","genres","folders","tracks"]' }, []],
		['one more tab', 'appearance', { library_tabs: '["tracks","years"]' }, ['library_tabs']],
		['two keys, in list order', 'general', { gapless: 'false', auto_start: 'true' }, ['auto_start', 'gapless']],
		['one key', 'general', { listen_threshold: '50' }, ['listen_threshold']],
		['a key of another section', 'general', { theme: 'light' }, []]
	])('%s', (_, id, changes, keys) => {
		expect(changedKeys(section(id), { ...defaults, ...changes })).toEqual(keys);
	});

	it.each([
		[1, 'settings.modified_one'],
		[2, 'settings.modified_many'],
		[14, 'settings.modified_many']
	])('%i changed reads %s', (n, key) => {
		expect(modifiedKey(n)).toBe(key);
	});

	it('has nothing to restore outside a section', () => {
		expect(changedKeys(null, { ...defaults, gapless: 'false' })).toEqual([]);
	});
});

describe('where a section opens', () => {
	const url = (path: string) => new URL(path, 'http://kal.test');
	it.each<[string | null, string | null, boolean]>([
		['/settings/storage', '/settings/shortcuts', true],
		['/library/1/albums', '/settings/general', true],
		[null, '/settings/audio', true],
		['/settings/storage', '/settings/guide#terme-dac', false],
		['/settings/storage', '/settings/storage?x=1', false],
		['/settings/audio', '/settings/audio', false],
		['/settings/audio', null, false]
	])('from %s to %s: at the top %s', (from, to, top) => {
		expect(opensAtTop(from === null ? null : url(from), to === null ? null : url(to))).toBe(top);
	});
});
