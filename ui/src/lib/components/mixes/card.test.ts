import { describe, expect, it } from 'vitest';
import { drawArtists, drawMeta, drawThumbnails } from './card';

const t = (key: string, values?: Record<string, unknown>) => (values ? `${key} ${JSON.stringify(values)}` : key);
const track = (artist: string | null, thumbnail_path: string | null = null, duration = 60) => ({ artist, thumbnail_path, duration });

describe('what a mix card shows of its draw', () => {
	const artists: [string, ReturnType<typeof track>[], string][] = [
		['no track gives nothing', [], ''],
		['ranked by tracks, ties in draw order', [track('B'), track('A'), track('A'), track('C')], 'A, B, C'],
		['more than three are wrapped', [track('D'), track('A'), track('A'), track('B'), track('C'), track(null)], 'home.mix_artists_more {"a":"A, D, B"}']
	];
	it.each(artists)('%s', (_, tracks, want) => {
		expect(drawArtists(tracks, t)).toBe(want);
	});

	it('takes the first four distinct thumbnails', () => {
		const tracks = ['a', 'a', null, 'b', 'c', 'b', 'd', 'e'].map((p) => track('X', p));
		expect(drawThumbnails(tracks)).toEqual(['a', 'b', 'c', 'd']);
	});

	it('counts the tracks and their length', () => {
		expect(drawMeta([track('A', null, 1800), track('B', null, 1800), { artist: 'C', duration: null }], t)).toBe(
			'home.mix_meta {"n":3,"d":"1 units.hour_short 00 units.min_short"}'
		);
	});
});
