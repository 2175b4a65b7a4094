import { describe, expect, it } from 'vitest';
import type { LibraryPin } from '$lib/stores/pins';
import { hintShown, pinnedMenuPlace, pinsOf, playingPins } from './pins-section';

const pin = (kind: 'album' | 'artist', id: string): LibraryPin => ({ kind, id, title: id, subtitle: null, cover: null });
const both = { albums: true, artists: true };

describe('pins section', () => {
	it('shows the hint card only without a pin of a shown kind', () => {
		const cases: [LibraryPin[], { albums: boolean; artists: boolean }, boolean, boolean, boolean][] = [
			[[], both, false, false, true],
			[[], both, true, false, false],
			[[], both, false, true, false],
			[[], { albums: false, artists: false }, false, false, false],
			[[pin('album', 'a')], both, false, false, false],
			[[pin('album', 'a')], { albums: false, artists: true }, false, false, true],
			[[pin('artist', 'b')], { albums: true, artists: false }, false, false, true],
			[[pin('artist', 'b')], { albums: false, artists: true }, false, false, false]
		];
		for (const [pins, shown, collapsed, dismissed, want] of cases) expect(hintShown(pins, shown, collapsed, dismissed)).toBe(want);
	});

	it('keeps the pins of one kind in order', () => {
		expect(pinsOf([pin('album', 'a'), pin('artist', 'b'), pin('album', 'c')], 'album').map((p) => p.id)).toEqual(['a', 'c']);
	});

	it('opens the pinned-section menu below, upwards near the bottom, 8 px inside', () => {
		const view = { width: 1000, height: 800 };
		expect(pinnedMenuPlace({ top: 100, bottom: 124, right: 280 }, view)).toEqual({ left: 32, top: 128 });
		expect(pinnedMenuPlace({ top: 600, bottom: 624, right: 280 }, view)).toEqual({ left: 32, bottom: 204 });
		expect(pinnedMenuPlace({ top: 100, bottom: 124, right: 100 }, view)).toEqual({ left: 8, top: 128 });
		expect(pinnedMenuPlace({ top: 100, bottom: 124, right: 2000 }, view)).toEqual({ left: 744, top: 128 });
	});

	it('counts the playing track only in the selected library', () => {
		const location = { path: '/m/a.flac', library_id: 2, library_track_id: 't', artist_id: 'ar', library_album_id: 'al' };
		expect(playingPins(location, 2)).toEqual({ album: 'al', artist: 'ar' });
		expect(playingPins(location, 3)).toEqual({ album: null, artist: null });
		expect(playingPins(null, 2)).toEqual({ album: null, artist: null });
	});
});
