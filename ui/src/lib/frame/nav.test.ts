import { describe, expect, it } from 'vitest';
import { sectionActive, sectionOfPath, sectionPath } from './nav';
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
