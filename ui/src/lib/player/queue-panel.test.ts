import { get } from 'svelte/store';
import { describe, expect, it } from 'vitest';
import { entries } from '$lib/testing/queue-entries';
import { absoluteIndex, moreCount, queuePanelOpened, rowDelay, upcomingOf } from './queue-panel';
import { customMinutes, markedPreset } from './sleep-choices';

describe('queue panel rules', () => {
	it('lists the entries after the current one, every entry without one', () => {
		const tracks = entries(4);
		const cases: [number, string[]][] = [
			[-1, ['q0', 'q1', 'q2', 'q3']],
			[0, ['q1', 'q2', 'q3']],
			[3, []]
		];
		for (const [currentIndex, want] of cases) {
			expect(upcomingOf({ tracks, currentIndex, isShuffled: false, repeatMode: 'off' }).map((t) => t.queueId)).toEqual(want);
		}
	});

	it('turns an upcoming row into a queue index', () => {
		const cases: [number, number, number][] = [
			[0, -1, 0],
			[3, -1, 3],
			[0, 0, 1],
			[2, 5, 8]
		];
		for (const [row, current, want] of cases) expect(absoluteIndex(row, current), `${row} after ${current}`).toBe(want);
	});

	it('offers up to 150 more rows, and fades rows in 0.04 s apart up to 0.4 s', () => {
		expect([moreCount(400, 150), moreCount(400, 300), moreCount(400, 450), moreCount(10, 150)]).toEqual([150, 100, 0, 0]);
		expect([rowDelay(0), rowDelay(5), rowDelay(10), rowDelay(200)]).toEqual([0, 0.2, 0.4, 0.4]);
	});

	it('opens, closes and toggles', () => {
		expect(get(queuePanelOpened)).toBe(false);
		queuePanelOpened.toggle();
		expect(get(queuePanelOpened)).toBe(true);
		queuePanelOpened.close();
		queuePanelOpened.open();
		queuePanelOpened.open();
		expect(get(queuePanelOpened)).toBe(true);
		queuePanelOpened.toggle();
		expect(get(queuePanelOpened)).toBe(false);
	});
});

describe('sleep choices', () => {
	it('marks the preset the remaining time rounds to, only while counting down', () => {
		const cases: [string, number, number | null][] = [
			['duration', 1790, 30],
			['duration', 1800, 30],
			['duration', 1769, null],
			['duration', 2670, 45],
			['duration', 60, null],
			['end-of-track', 0, null],
			['off', 900, null]
		];
		for (const [mode, remaining, want] of cases) {
			expect(markedPreset({ mode: mode as 'duration', endsAt: null, remaining }), `${mode} ${remaining}`).toBe(want);
		}
	});

	it('keeps a custom value within 1 to 600 whole minutes', () => {
		const cases: [number, number][] = [
			[0, 1],
			[-5, 1],
			[1000, 600],
			[12.4, 12],
			[12.5, 13],
			[Number.NaN, 20]
		];
		for (const [value, want] of cases) expect(customMinutes(value), String(value)).toBe(want);
	});
});
