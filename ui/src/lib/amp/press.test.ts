import { describe, expect, it } from 'vitest';
import { createHold, createRepeat, type Clock } from './press';

/** A clock that runs its timers when told the time. */
function fakeClock() {
	let now = 0;
	let timers: { at: number; fn: () => void; id: number }[] = [];
	let next = 0;
	const clock: Clock = {
		after(ms, fn) {
			const id = next++;
			timers.push({ at: now + ms, fn, id });
			return () => (timers = timers.filter((t) => t.id !== id));
		}
	};
	function advanceTo(time: number) {
		for (let i = 0; i < 10_000; i++) {
			const due = timers.filter((t) => t.at <= time).sort((a, b) => a.at - b.at || a.id - b.id)[0];
			if (!due) break;
			timers = timers.filter((t) => t !== due);
			now = due.at;
			due.fn();
		}
		now = time;
	}
	return { clock, advanceTo, now: () => now };
}

describe('volume repeat', () => {
	it('steps at 0, 500, 620, 740, 860 and 980 ms while held one second, then stops', () => {
		const { clock, advanceTo, now } = fakeClock();
		const steps: number[] = [];
		const repeat = createRepeat(clock, () => void steps.push(now()), () => {});
		repeat.start();
		advanceTo(1000);
		repeat.stop();
		advanceTo(3000);
		expect(steps).toEqual([0, 500, 620, 740, 860, 980]);
	});

	it('ends at the first failed step and reports it once', async () => {
		const { clock, advanceTo } = fakeClock();
		let calls = 0;
		const failures: unknown[] = [];
		const repeat = createRepeat(
			clock,
			() => {
				calls++;
				return Promise.reject('injoignable');
			},
			(e) => failures.push(e)
		);
		repeat.start();
		await Promise.resolve();
		await Promise.resolve();
		advanceTo(2000);
		expect(calls).toBe(1);
		expect(failures).toEqual(['injoignable']);
		expect(repeat.running).toBe(false);
	});
});

describe('power hold', () => {
	it.each([
		{ held: 700, off: false, bubbleUntil: 2300 },
		{ held: 800, off: true, bubbleUntil: null }
	])('held $held ms', ({ held, off, bubbleUntil }) => {
		const { clock, advanceTo, now } = fakeClock();
		let sent = false;
		const bubble: [number, boolean][] = [];
		const hold = createHold(clock, () => (sent = true), (shown) => bubble.push([now(), shown]));
		hold.start();
		advanceTo(held);
		hold.release();
		advanceTo(5000);
		expect(sent).toBe(off);
		expect(bubble).toEqual(bubbleUntil === null ? [] : [[held, true], [bubbleUntil, false]]);
	});
});
