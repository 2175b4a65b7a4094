import { describe, expect, it } from 'vitest';
import { settingsSections } from './sections';
import { GENERAL_GROUPS, osDisplayName } from './general';

describe('general page', () => {
	it.each([
		['linux', 'Linux'],
		['macos', 'macOS'],
		['windows', 'Windows'],
		['unknown', 'Windows']
	])('%s reads %s', (os, name) => {
		expect(osDisplayName(os)).toBe(name);
	});

	it('every switch and the threshold are restored by the section', () => {
		const keys = GENERAL_GROUPS.flatMap((g) => g.items.map((i) => i.key));
		const restored = settingsSections.find((s) => s.id === 'general')!.restoreKeys;
		expect([...keys, 'listen_threshold'].sort()).toEqual([...restored].sort());
	});
});
