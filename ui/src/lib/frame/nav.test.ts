import { describe, expect, it } from 'vitest';
import { pathForOtherLibrary, recallSection, rememberSection, sectionActive, sectionOfPath, sectionPath, visibleSections } from './nav';
import { installFakePage } from '$lib/testing/fake-page';
import { cacheRow } from './open-files';
import { menuPlace } from './placement';

describe('navigation grid', () => {
	it('finds the section of a path', () => {
		const cases: [string, string | null][] = [
			['/playlists', 'playlists'],
			['/playlist/liked', 'playlists'],
			['/library/3', 'tracks'],
			['/library/3/albums/9', 'albums'],
			['/library/3/composers/x', null],
			['/search', null]
		];
		for (const [path, section] of cases) expect(sectionOfPath(path), path).toBe(section);
	});

	it('goes to the import page without a library', () => {
		expect(sectionPath('albums', null)).toBe('/import?section=albums');
		expect(sectionPath('playlists', null)).toBe('/playlists');
		expect(sectionPath('genres', 4)).toBe('/library/4/genres');
		expect(sectionActive('albums', null, new URL('http://x/import?section=albums'))).toBe(true);
		expect(sectionActive('albums', 4, new URL('http://x/library/4/albums/2'))).toBe(true);
	});
});

describe('menus and opened files', () => {
	it('keeps a menu inside the window and lifts it when room lacks below', () => {
		const view = { width: 1280, height: 900 };
		expect(menuPlace({ top: 100, bottom: 124, right: 270 }, view, 264, 300, 300)).toEqual({ top: 128, left: 22 });
		expect(menuPlace({ top: 700, bottom: 724, right: 100 }, view, 264, 300, 300)).toEqual({ top: 428, left: 8 });
		expect(menuPlace({ top: 700, bottom: 724, right: 270 }, view, 264, 480, null)).toEqual({ top: 412, left: 22 });
	});

	it('builds the cache row of an opened file', () => {
		const row = cacheRow(
			{
				path: '/m/a.flac',
				audio_format: 'FLAC',
				file_size: 10,
				duration: 1.5,
				bits_per_sample: 24,
				bitrate: 900,
				sample_rate: 96000,
				channels: 2,
				tags: { title: 'A', artist: 'B', year: null, attached_images: [] }
			},
			null
		);
		expect(row).toMatchObject({ path: '/m/a.flac', title: 'A', artist: 'B', album: null, mime_type: 'audio/flac', thumbnail_path: null });
		expect(JSON.parse(row.extra_tags as string).title).toBe('A');
	});
});

describe('library sections', () => {
	it('show a hidden current section at its place', () => {
		const shown = ['tracks', 'artists', 'albums', 'genres', 'folders'] as const;
		expect(visibleSections([...shown], 'years')).toEqual(['tracks', 'artists', 'albums', 'genres', 'years', 'folders']);
		expect(visibleSections([...shown], 'albums')).toEqual([...shown]);
		expect(visibleSections([...shown], null)).toEqual([...shown]);
	});

	it('remember the last section of a library, never the playlists', () => {
		const page = installFakePage();
		expect(recallSection(4)).toBe('tracks');
		rememberSection(4, 'genres');
		rememberSection(4, 'playlists');
		expect(recallSection(4)).toBe('genres');
		page.storage.set('lib-tab-5', 'bogus');
		expect(recallSection(5)).toBe('tracks');
		installFakePage({ storageThrows: true });
		rememberSection(4, 'albums');
		expect(recallSection(4)).toBe('tracks');
	});

	it('lead the picker to the same section of another library', () => {
		const cases: [string, string | null][] = [
			['/library/3/albums', '/library/8/albums'],
			['/library/3/artists/12', '/library/8/artists'],
			['/library/3/folders', '/library/8/folders'],
			['/library/3/years', '/library/8'],
			['/library/3/tags', '/library/8'],
			['/library/3', '/library/8'],
			['/playlists', null],
			['/', null]
		];
		for (const [from, to] of cases) expect(pathForOtherLibrary(from, 8), from).toBe(to);
	});
});
