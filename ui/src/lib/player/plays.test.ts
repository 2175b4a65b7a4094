import { describe, expect, it } from 'vitest';
import { episodeResume, isDsdPath, listenedAt, listenThreshold, recentResume, scrobbleThreshold, shouldSave } from './plays';

describe('thresholds', () => {
	it.each([
		// duration, listen_threshold, counted at, scrobbled at
		[30, 'auto', 15, null],
		[600, 'auto', 60, 240],
		[360, 'auto', 60, 180],
		[200, '90', 180, 100],
		[200, '25', 50, 100],
		[0, 'auto', 60, null],
		[-1, '50', 60, null],
		[31, 'auto', 15.5, 15.5],
		[200, '100', 60, 100],
		[200, '0', 60, 100],
		[200, 'abc', 60, 100],
		[200, undefined, 60, 100]
	] as const)('%d s under %s: counted at %d, scrobbled at %s', (d, setting, counted, scrobbled) => {
		expect(listenThreshold(d, setting)).toBe(counted);
		expect(scrobbleThreshold(d)).toBe(scrobbled);
	});

	it('the listen starts at the track start, else now less the position', () => {
		expect(listenedAt(1_700_000_000, 1_700_000_500, 240)).toBe(1_700_000_000);
		expect(listenedAt(0, 1_700_000_500.7, 240.2)).toBe(1_700_000_260);
	});
});

describe('saving', () => {
	it.each([
		[4.9, 0, false],
		[5, 0, true],
		[12, 8, false],
		[13, 8, true],
		// A seek back from 30:00 to 1:00 saves at once.
		[60, 1800, true],
		[1797, 1800, false]
	])('at %d s after saving %d s: %s', (position, saved, expected) => {
		expect(shouldSave(position, saved)).toBe(expected);
	});
});

describe('resume', () => {
	it.each([
		[125, 300, 125],
		[3, 300, 0],
		[5, 300, 0],
		[296, 300, 0],
		[294, 300, 294],
		[125, null, 125],
		[125, 0, 125],
		[null, 300, 0]
	])('saved at %s of %s s resumes at %d', (at, d, expected) => {
		expect(recentResume({ last_position: at, duration: d })).toBe(expected);
	});

	it.each([
		[42, 42],
		[5, 0],
		[null, 0],
		['42', 0]
	])('an episode saved at %s resumes at %d', (at, expected) => {
		expect(episodeResume(at)).toBe(expected);
	});
});

it.each([
	['/m/a.dsf', true],
	['/m/a.DFF', true],
	['/m/a.Dsd', true],
	['/m/a.flac', false],
	['/m/dsf/a.flac', false],
	[null, false]
])('%s is a DSD path: %s', (path, expected) => {
	expect(isDsdPath(path)).toBe(expected);
});
