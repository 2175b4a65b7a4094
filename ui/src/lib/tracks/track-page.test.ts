import { beforeEach, describe, expect, it } from 'vitest';
import { clearTagCache } from './tag-cache';
import { albumNeighbours, qualityPanel, sampleRateText, splitPath, tagFacts } from './track-page';
import type { TrackRow } from './row';

const row = (id: string, tags: Record<string, unknown>, extra: Partial<TrackRow> = {}): TrackRow => ({ id, path: `/m/${id}.flac`, tags: JSON.stringify(tags), ...extra });
const words = (p: ReturnType<typeof qualityPanel>) => p.parts.map((x) => ('word' in x ? `<${x.word}>` : x.text)).join(' ');

describe('track page facts', () => {
	beforeEach(() => clearTagCache());

	it.each([
		['the fields', { composer: 'Bach', total_tracks: 12, total_discs: 2, publisher: 'ECM' }, { composer: 'Bach', totalTracks: 12, totalDiscs: 2, label: 'ECM' }],
		[
			'the custom tags',
			{ custom_tags: [['COMPOSER', 'Pärt'], ['TRACKTOTAL', '9'], ['DISCTOTAL', '3'], ['LABEL', 'Nonesuch']] },
			{ composer: 'Pärt', totalTracks: 9, totalDiscs: 3, label: 'Nonesuch' }
		],
		['the other names', { custom_tags: [['TOTALTRACKS', '7'], ['TOTALDISCS', '1'], ['ORGANIZATION', 'Warp']] }, { composer: null, totalTracks: 7, totalDiscs: 1, label: 'Warp' }],
		['nothing positive', { total_tracks: 0, custom_tags: [['TRACKTOTAL', 'x']] }, { composer: null, totalTracks: null, totalDiscs: null, label: null }]
	])('reads %s', (_, tags, want) => expect(tagFacts(row('a', tags))).toEqual(want));

	it.each([
		[{ audio_format: 'DSF', bits_per_sample: 1, sample_rate: 2822400 }, 'track_view.q_dsd', 'DSD64 2,82 MHz', 'HI-RES'],
		[{ audio_format: 'flac', bits_per_sample: 24, sample_rate: 96000 }, 'track_view.q_hires', 'FLAC <track_view.lossless_word> 24 bit / 96 kHz', 'HI-RES'],
		[{ audio_format: 'FLAC', bits_per_sample: 16, sample_rate: 44100 }, 'track_view.q_cd', 'FLAC <track_view.lossless_word> 16 bit / 44,1 kHz', 'LOSSLESS'],
		[{ audio_format: 'FLAC', bits_per_sample: 16, sample_rate: 48000 }, 'track_view.q_lossless', 'FLAC <track_view.lossless_word> 16 bit / 48 kHz', 'LOSSLESS'],
		[{ audio_format: 'MP3', bitrate: 320, sample_rate: 44100 }, 'track_view.q_lossy', 'MP3 <track_view.lossy_word> 320 kb/s', 'LOSSY']
	])('quality of %j', (facts, key, line, level) => {
		const panel = qualityPanel(facts, 'fr');
		expect([panel.key, words(panel), panel.level]).toEqual([key, line, level]);
	});

	it('gives the rate in MHz for DSD, else kHz', () => {
		expect(sampleRateText({ extension: 'dff', sample_rate: 5644800 }, 'en')).toBe('5.64 MHz');
		expect(sampleRateText({ extension: 'dff', sample_rate: 5644800 }, 'fr')).toBe('5,64 MHz');
		expect(sampleRateText({ audio_format: 'FLAC', sample_rate: 88200 }, 'fr')).toBe('88,2 kHz');
		expect(sampleRateText({ audio_format: 'FLAC', sample_rate: 88200 }, 'en')).toBe('88.2 kHz');
		expect(sampleRateText({ audio_format: 'FLAC' }, 'en')).toBeNull();
	});

	it('orders the album by disc, number and file name for previous and next', () => {
		const rows = [
			row('c', {}, { disc_number: 2, track_number: 1 }),
			row('a', {}, { disc_number: 1, track_number: 2 }),
			row('b', {}, { disc_number: 1, track_number: 1 })
		];
		const n = albumNeighbours(rows, 'a');
		expect(n.order.map((r) => r.id)).toEqual(['b', 'a', 'c']);
		expect([n.prev?.id, n.next?.id]).toEqual(['b', 'c']);
		expect(albumNeighbours(rows, 'b').prev).toBeNull();
		expect(albumNeighbours(rows, 'c').next).toBeNull();
	});

	it('splits a path', () => {
		expect(splitPath('/music/a/b.flac')).toEqual({ folder: '/music/a', name: 'b.flac' });
		expect(splitPath('/b.flac')).toEqual({ folder: '/', name: 'b.flac' });
	});
});
