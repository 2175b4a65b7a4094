// Held buttons on an injected clock: the volume repeat and the power hold.

export interface Clock {
	/** Runs `fn` after `ms`; the result cancels it. */
	after(ms: number, fn: () => void): () => void;
}

export const systemClock: Clock = {
	after(ms, fn) {
		const id = setTimeout(fn, ms);
		return () => clearTimeout(id);
	}
};

export const REPEAT_DELAY_MS = 380;
export const REPEAT_EVERY_MS = 120;
export const HOLD_MS = 800;
export const BUBBLE_MS = 1600;

/**
 * One step at the press, then one every 120 ms from 380 ms on, until `stop`. A step that fails
 * (throws or rejects) ends the repeat and is reported once.
 */
export function createRepeat(clock: Clock, step: () => unknown, fail: (e: unknown) => void) {
	let cancel: (() => void) | null = null;
	let press = 0;

	function run(id: number) {
		let outcome: unknown;
		try {
			outcome = step();
		} catch (e) {
			failed(id, e);
			return;
		}
		Promise.resolve(outcome).catch((e) => failed(id, e));
	}
	function failed(id: number, e: unknown) {
		if (id !== press) return;
		stop();
		press++;
		fail(e);
	}
	function tick(id: number) {
		cancel = clock.after(REPEAT_EVERY_MS, () => {
			if (id !== press) return;
			run(id);
			if (id === press && cancel) tick(id);
		});
	}
	function start() {
		stop();
		const id = ++press;
		run(id);
		if (id !== press) return;
		cancel = clock.after(REPEAT_DELAY_MS, () => tick(id));
	}
	function stop() {
		cancel?.();
		cancel = null;
	}
	return { start, stop, get running() { return cancel !== null; } };
}

/**
 * The power hold: `done` after 800 ms held; released earlier, the bubble shows for 1600 ms.
 */
export function createHold(clock: Clock, done: () => void, bubble: (shown: boolean) => void) {
	let cancelHold: (() => void) | null = null;
	let cancelBubble: (() => void) | null = null;

	function start() {
		release(false);
		cancelHold = clock.after(HOLD_MS, () => {
			cancelHold = null;
			done();
		});
	}
	/** Ends the press; `early` shows the bubble when the hold had not finished. */
	function release(early = true) {
		if (!cancelHold) return;
		cancelHold();
		cancelHold = null;
		if (!early) return;
		cancelBubble?.();
		bubble(true);
		cancelBubble = clock.after(BUBBLE_MS, () => {
			cancelBubble = null;
			bubble(false);
		});
	}
	function dispose() {
		cancelHold?.();
		cancelBubble?.();
		cancelHold = cancelBubble = null;
	}
	return { start, release, dispose, get holding() { return cancelHold !== null; } };
}
