import { describe, expect, it } from 'vitest';
import { moveTurn, scrollKeys, startTurn, tapDirection, type NavKey, type Turn } from './wheel';

/** Moves from `from` to `to` in steps of `by` degrees; the keys sent and the last turn. */
function turnBy(from: number, to: number, by: number): { keys: NavKey[]; turn: Turn } {
	let turn = startTurn(from);
	const keys: NavKey[] = [];
	const n = Math.round(Math.abs(to - from) / by);
	for (let i = 1; i <= n; i++) {
		const step = moveTurn(turn, from + Math.sign(to - from) * by * i);
		turn = step.turn;
		keys.push(...step.keys);
	}
	return { keys, turn };
}

describe('navigation wheel', () => {
	it('sends three "down" for 95 degrees clockwise and two "up" for 60 the other way', () => {
		expect(turnBy(-90, 5, 5).keys).toEqual(['down', 'down', 'down']);
		expect(turnBy(170, 230, 10).keys).toEqual(['down', 'down']);
		expect(turnBy(0, -60, 10).keys).toEqual(['up', 'up']);
	});

	it('counts 14 degrees as a tap and 16 as turning', () => {
		expect(turnBy(0, 14, 2).turn.turning).toBe(false);
		expect(turnBy(0, 16, 2).turn.turning).toBe(true);
		expect(turnBy(0, 14, 2).keys).toEqual([]);
	});

	it('crosses the back of the circle without a jump', () => {
		const start = startTurn(175);
		expect(moveTurn(start, -175)).toEqual({ turn: { last: -175, sum: 10, turning: false }, keys: [] });
	});

	it.each([
		[-90, 'up'],
		[-135, 'up'],
		[-45.1, 'up'],
		[-45, 'right'],
		[0, 'right'],
		[44.9, 'right'],
		[45, 'down'],
		[134.9, 'down'],
		[135, 'left'],
		[180, 'left'],
		[-135.1, 'left']
	])('a tap at %d degrees sends %s', (angle, key) => expect(tapDirection(angle)).toBe(key));

	it('sends one key per 60 units of scroll', () => {
		expect(scrollKeys(0, 120)).toEqual({ carry: 0, keys: ['down', 'down'] });
		expect(scrollKeys(0, -50)).toEqual({ carry: -50, keys: [] });
		expect(scrollKeys(-50, -20)).toEqual({ carry: -10, keys: ['up'] });
	});
});
