// When the shown position is written while a track plays: at each step of the position, a
// quarter, half or whole second chosen so the seek bar moves by about a pixel each time, never
// more often than every 250 ms. Steps divide a second, so the clock changes at the exact moment
// its second does and nothing is written between two changes of what is shown.

/** About the player bar's seek bar, in pixels. */
const BAR_PIXELS = 400;
const MIN_WRITE_MS = 250;
const STEPS = [0.25, 0.5, 1];

/** The step in seconds of position between two writes. */
export function shownStep(duration: number, speed: number): number {
	const wanted = Math.max(duration > 0 ? duration / BAR_PIXELS : 1, (MIN_WRITE_MS / 1000) * Math.max(speed, 0));
	return STEPS.find((s) => s >= wanted) ?? 1;
}

/** The step index of a position: a write is due when it changes. */
export const stepOf = (position: number, step: number): number => Math.floor(position / step + 1e-9);

/** Wall ms until the position reaches its next step (a little after it), between 20 ms and 1 s. */
export function untilNextStep(position: number, step: number, speed: number): number {
	if (speed <= 0) return 1000;
	const next = (stepOf(position, step) + 1) * step;
	return Math.min(1000, Math.max(20, Math.ceil(((next - position) / speed) * 1000) + 2));
}

/** The page is not shown (hidden or minimised window): nothing needs to move. */
export const pageHidden = (): boolean => typeof document !== 'undefined' && document.visibilityState === 'hidden';

/** Calls `shown` each time the page becomes visible again; the release. */
export function onPageShown(shown: () => void): () => void {
	if (typeof document === 'undefined' || typeof document.addEventListener !== 'function') return () => {};
	const handle = () => {
		if (!pageHidden()) shown();
	};
	document.addEventListener('visibilitychange', handle);
	return () => document.removeEventListener('visibilitychange', handle);
}
