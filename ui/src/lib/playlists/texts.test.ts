import { describe, expect, it } from 'vitest';
import { translator } from '$lib/i18n';
import { builtinSubtitle, exportFileName, playlistSubtitle, sidebarPlaylistSubtitle } from './texts';

const t = translator('fr');

describe('playlist subtitles', () => {
	const cases: [string, { is_smart: boolean; track_count: number }, string][] = [
		['an empty classic playlist', { is_smart: false, track_count: 0 }, 'Playlist · vide'],
		['an empty smart playlist', { is_smart: true, track_count: 0 }, 'Playlist auto'],
		['one track', { is_smart: false, track_count: 1 }, 'Playlist · 1 titre'],
		['a smart playlist with tracks', { is_smart: true, track_count: 1200 }, `Playlist auto · ${(1200).toLocaleString('fr')} titres`]
	];
	it.each(cases)('%s', (_, p, text) => {
		expect(playlistSubtitle(p, t, 'fr')).toBe(text);
	});

	it('names the media server of a server playlist in the sidebar', () => {
		const libraries = [{ server_id: 4, server_name: 'Maison' }];
		expect(sidebarPlaylistSubtitle({ is_smart: false, track_count: 2, server_id: 4 }, libraries, t, 'fr')).toBe('Maison · 2 titres');
		expect(sidebarPlaylistSubtitle({ is_smart: false, track_count: 0, server_id: null }, libraries, t, 'fr')).toBe('Playlist · vide');
	});

	it('words the liked and recent entries', () => {
		expect(builtinSubtitle('liked', 0, t, 'fr')).toBe('Playlist · vide');
		expect(builtinSubtitle('recent', 3, t, 'fr')).toBe('Historique · 3 titres');
	});
});

describe('export file name', () => {
	const cases: [string, string][] = [
		['a/b:c', 'a_b_c.m3u8'],
		['\\*?"<>|', '_______.m3u8'],
		['Chill', 'Chill.m3u8']
	];
	it.each(cases)('%s → %s', (name, file) => {
		expect(exportFileName(name)).toBe(file);
	});
});
