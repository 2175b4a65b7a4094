import { get } from 'svelte/store';
import { describe, expect, it } from 'vitest';
import { lastOutsideSettingsPath, recordNavigation, sectionKey } from './navigation';

describe('sectionKey', () => {
	const cases: { path: string; params?: Record<string, string>; want: string }[] = [
		{ path: '/', want: '/' },
		{ path: '/settings', want: '/settings' },
		{ path: '/settings/audio', want: '/settings' },
		{ path: '/settings/appearance', want: '/settings' },
		{ path: '/settingsx', want: '/settingsx' },
		{ path: '/library', want: '/library' },
		{ path: '/library/2/albums', params: { library_id: '2' }, want: '/library/2' },
		{ path: '/library/2/artists/a1', params: { library_id: '2', artist_id: 'a1' }, want: '/library/2' },
		{ path: '/library/3/albums', want: '/library/3' },
		{ path: '/playlist/liked', want: '/playlist/liked' },
		{ path: '/playlist/12', params: { id: '12' }, want: '/playlist/12' },
		{ path: '/search', want: '/search' }
	];
	for (const c of cases) {
		it(`${c.path} → ${c.want}`, () => expect(sectionKey(c.path, c.params)).toBe(c.want));
	}

	it('keeps one key between pages of one library and changes it for another library', () => {
		expect(sectionKey('/library/2/albums')).toBe(sectionKey('/library/2/artists'));
		expect(sectionKey('/library/2/artists')).not.toBe(sectionKey('/library/3/albums'));
	});
});

describe('lastOutsideSettingsPath', () => {
	it('starts at "/" and keeps the last page outside the settings with its query', () => {
		expect(get(lastOutsideSettingsPath)).toBe('/');
		const steps: [string, string, string][] = [
			['/search', '?q=abba', '/search?q=abba'],
			['/settings', '', '/search?q=abba'],
			['/settings/audio', '', '/search?q=abba'],
			['/library/2/albums', '', '/library/2/albums'],
			['/settings/general', '?x=1', '/library/2/albums'],
			['/', '', '/']
		];
		for (const [path, search, want] of steps) {
			recordNavigation(path, search);
			expect(get(lastOutsideSettingsPath)).toBe(want);
		}
	});
});
