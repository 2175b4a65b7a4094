// The one clock the mixes read: the day's choice of genres and the day's draws follow it.

const systemClock = () => new Date();
let clock: () => Date = systemClock;

/** Replaces the clock (tests set the day); without an argument the system clock returns. */
export function setMixClock(now: () => Date = systemClock): void {
	clock = now;
}

export function mixNow(): Date {
	return clock();
}

const DAY_MS = 86_400_000;

/** Whole days since 1 January 1970, UTC. */
export function utcDay(now: Date = mixNow()): number {
	return Math.floor(now.getTime() / DAY_MS);
}

/** The local date as "YYYY-MM-DD". */
export function localDateText(now: Date = mixNow()): string {
	const two = (n: number) => String(n).padStart(2, '0');
	return `${now.getFullYear()}-${two(now.getMonth() + 1)}-${two(now.getDate())}`;
}
