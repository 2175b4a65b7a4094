// How far behind live a station plays, as the player shows it.

const MINUS = '\u2212';

/** Under this many seconds behind, the station counts as live. */
export const LIVE_WITHIN_SECS = 3;

/** True when the delay is worth a go-live button. */
export function isBehind(secs: number): boolean {
	return Math.round(secs) >= LIVE_WITHIN_SECS;
}

/** "−1:05", "−5 s"; null while live. */
export function behindText(secs: number): string | null {
	const s = Math.round(secs);
	if (s < LIVE_WITHIN_SECS) return null;
	if (s < 60) return `${MINUS}${s} s`;
	return `${MINUS}${Math.floor(s / 60)}:${String(s % 60).padStart(2, '0')}`;
}
