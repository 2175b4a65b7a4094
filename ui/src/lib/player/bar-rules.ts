// The player bar's own rules: the seek bar's shown value, the 10 s jumps and the repeat cycle.
import type { RepeatMode } from '$lib/stores/queue';

/** The seek bar's shown value: the thumb while dragging, the released value until the position is within 2 points. */
export function seekShown(position: number, dragging: number | null, released: number | null): { shown: number; released: number | null } {
	if (dragging !== null) return { shown: dragging, released };
	if (released !== null && Math.abs(position - released) > 2) return { shown: released, released };
	return { shown: position, released: null };
}

/** Position over duration in percent, 0–100; 0 without a duration. */
export const seekPercent = (position: number, duration: number): number =>
	duration > 0 ? Math.min(100, Math.max(0, (position / duration) * 100)) : 0;

/** Back and forward 10 s within 0 and the duration. */
export const back10 = (shown: number): number => Math.max(0, shown - 10);
export const forward10 = (shown: number, duration: number): number => Math.min(duration, shown + 10);

const NEXT_REPEAT: Record<RepeatMode, RepeatMode> = { off: 'one', one: 'all', all: 'off' };
export const nextRepeat = (mode: RepeatMode): RepeatMode => NEXT_REPEAT[mode] ?? 'one';
