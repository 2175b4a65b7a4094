import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createLiveCount } from './live-count';

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

// Lets the answers already given reach the handlers.
const settle = () => vi.advanceTimersByTimeAsync(0);

interface Pending {
	payload: string;
	resolve: (count: number) => void;
	reject: (error: unknown) => void;
}

function setup() {
	const counts: Pending[] = [];
	const events: unknown[] = [];
	const live = createLiveCount<string>({
		count: (payload) => new Promise((resolve, reject) => counts.push({ payload, resolve, reject })),
		started: () => events.push('started'),
		answered: (answer) => events.push(answer)
	});
	return { live, counts, events };
}

describe('createLiveCount', () => {
	it('counts once, with the last payload, for three changes within 250 ms', async () => {
		const { live, counts, events } = setup();
		live.change('a', 'pa');
		vi.advanceTimersByTime(100);
		live.change('b', 'pb');
		vi.advanceTimersByTime(100);
		live.change('c', 'pc');
		vi.advanceTimersByTime(249);
		expect(counts).toHaveLength(0);
		vi.advanceTimersByTime(1);
		expect(counts.map((c) => c.payload)).toEqual(['pc']);
		expect(events).toEqual(['started']);
		counts[0].resolve(7);
		await settle();
		expect(events).toEqual(['started', { count: 7 }]);
	});

	it('does nothing for an unchanged text', () => {
		const { live, counts } = setup();
		live.change('a', 'first');
		vi.advanceTimersByTime(200);
		live.change('a', 'second');
		vi.advanceTimersByTime(50);
		expect(counts.map((c) => c.payload)).toEqual(['first']);
		live.change('a', 'third');
		vi.advanceTimersByTime(1000);
		expect(counts).toHaveLength(1);
	});

	const orders: [string, (older: Pending, newer: Pending) => void][] = [
		[
			'after the newer one',
			(older, newer) => {
				newer.resolve(2);
				older.resolve(1);
			}
		],
		[
			'before the newer one',
			(older, newer) => {
				older.resolve(1);
				newer.resolve(2);
			}
		],
		[
			'as a failure',
			(older, newer) => {
				older.reject(new Error('late'));
				newer.resolve(2);
			}
		]
	];
	it.each(orders)('drops the answer of an older count arriving %s', async (_, answer) => {
		const { live, counts, events } = setup();
		live.change('a', 'pa');
		vi.advanceTimersByTime(250);
		live.change('b', 'pb');
		vi.advanceTimersByTime(250);
		expect(counts.map((c) => c.payload)).toEqual(['pa', 'pb']);
		answer(counts[0], counts[1]);
		await settle();
		expect(events).toEqual(['started', 'started', { count: 2 }]);
	});

	it('answers a failed count with its error and counts the next change again', async () => {
		const { live, counts, events } = setup();
		const error = new Error('no library');
		live.change('a', 'pa');
		vi.advanceTimersByTime(250);
		counts[0].reject(error);
		await settle();
		live.change('b', 'pb');
		vi.advanceTimersByTime(250);
		counts[1].resolve(3);
		await settle();
		expect(events).toEqual(['started', { error }, 'started', { count: 3 }]);
	});

	it('starts no count once disposed', () => {
		const { live, counts, events } = setup();
		live.change('a', 'pa');
		live.dispose();
		vi.advanceTimersByTime(1000);
		expect(counts).toHaveLength(0);
		expect(events).toEqual([]);
	});

	it('drops the answer still to come when disposed', async () => {
		const { live, counts, events } = setup();
		live.change('a', 'pa');
		vi.advanceTimersByTime(250);
		live.dispose();
		counts[0].resolve(5);
		await settle();
		expect(events).toEqual(['started']);
	});
});
