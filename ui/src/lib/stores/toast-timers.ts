// The removal timers of the toast stack: one per shown toast, stopped while the pointer is over
// it and started again at full length when the pointer leaves.

/** The timer of a toast shown without a duration. */
export const TOAST_TIMER_FALLBACK_MS = 4000;
/** The bar of a toast shown without a duration. */
export const TOAST_BAR_FALLBACK_MS = 3000;

export interface ToastTimers {
	/** Starts the timer of a newly shown toast (again at full length when called again). */
	show(id: number, duration: number | undefined): void;
	/** The pointer entered the toast: its timer stops. */
	hold(id: number): void;
	/** The pointer left the toast: a new full-length timer starts. */
	release(id: number): void;
	/** The toast went away: its timer is dropped. */
	forget(id: number): void;
	/** Clears every timer. */
	destroy(): void;
}

export function createToastTimers(remove: (id: number) => void): ToastTimers {
	const timers = new Map<number, ReturnType<typeof setTimeout>>();
	const durations = new Map<number, number>();

	const stop = (id: number) => {
		const timer = timers.get(id);
		if (timer !== undefined) clearTimeout(timer);
		timers.delete(id);
	};
	const start = (id: number) => {
		stop(id);
		const ms = durations.get(id);
		if (ms === undefined) return;
		timers.set(
			id,
			setTimeout(() => {
				timers.delete(id);
				durations.delete(id);
				remove(id);
			}, ms)
		);
	};

	return {
		show(id, duration) {
			durations.set(id, duration && duration > 0 ? duration : TOAST_TIMER_FALLBACK_MS);
			start(id);
		},
		hold: stop,
		release: start,
		forget(id) {
			stop(id);
			durations.delete(id);
		},
		destroy() {
			for (const timer of timers.values()) clearTimeout(timer);
			timers.clear();
			durations.clear();
		}
	};
}
