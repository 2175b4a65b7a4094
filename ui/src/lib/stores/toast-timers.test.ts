import { get } from 'svelte/store';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createToastTimers } from './toast-timers';
import { DEFAULT_TOAST_MS, toasts } from './toasts';

// The stack's timers over the real toast list, as the stack component drives them.
function stack() {
	const timers = createToastTimers((id) => toasts.remove(id));
	const push = (toast: Parameters<typeof toasts.push>[0]) => {
		const id = toasts.push(toast);
		timers.show(id, get(toasts).find((t) => t.id === id)?.duration);
		return id;
	};
	const shown = () => get(toasts).map((t) => t.id);
	return { timers, push, shown };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
	for (const t of get(toasts)) toasts.remove(t.id);
	vi.useRealTimers();
});

describe('toasts', () => {
	it('are pushed with increasing ids and 2,500 ms by default', () => {
		const first = toasts.push({ type: 'info', title: 'a' });
		const second = toasts.push({ type: 'error', title: 'b', message: 'm', duration: 6000 });
		expect(second).toBe(first + 1);
		expect(get(toasts).map((t) => t.duration)).toEqual([DEFAULT_TOAST_MS, 6000]);
	});

	const timings: { name: string; steps: ([string, number] | ['check', boolean])[] }[] = [
		{ name: 'leaves after 2,500 ms without a duration', steps: [['wait', 2499], ['check', true], ['wait', 1], ['check', false]] },
		{
			name: 'stays while hovered for ten seconds',
			steps: [['wait', 1000], ['hold', 0], ['wait', 10_000], ['check', true]]
		},
		{
			name: 'gets a new full 2,500 ms when the pointer leaves',
			steps: [['wait', 2000], ['hold', 0], ['wait', 10_000], ['release', 0], ['wait', 2499], ['check', true], ['wait', 1], ['check', false]]
		}
	];
	for (const c of timings) {
		it(c.name, () => {
			const { timers, push, shown } = stack();
			const id = push({ type: 'success', title: 'Ajouté' });
			for (const [what, arg] of c.steps) {
				if (what === 'wait') vi.advanceTimersByTime(arg as number);
				else if (what === 'hold') timers.hold(id);
				else if (what === 'release') timers.release(id);
				else expect(shown().includes(id)).toBe(arg);
			}
		});
	}

	it('keeps each its own duration', () => {
		const { push, shown } = stack();
		const long = push({ type: 'warning', title: 'Dossier inaccessible', duration: 9000 });
		const short = push({ type: 'info', title: 'x' });
		vi.advanceTimersByTime(2500);
		expect(shown()).toEqual([long]);
		vi.advanceTimersByTime(6500);
		expect(shown()).not.toContain(short);
		expect(shown()).toEqual([]);
	});

	it('uses 4,000 ms for a toast shown without any duration', () => {
		const removed: number[] = [];
		const timers = createToastTimers((id) => removed.push(id));
		timers.show(5, undefined);
		vi.advanceTimersByTime(3999);
		expect(removed).toEqual([]);
		vi.advanceTimersByTime(1);
		expect(removed).toEqual([5]);
	});

	it('clears every timer when the stack goes away', () => {
		const { timers, push, shown } = stack();
		const id = push({ type: 'info', title: 'x' });
		timers.destroy();
		vi.advanceTimersByTime(10_000);
		expect(shown()).toEqual([id]);
	});
});
