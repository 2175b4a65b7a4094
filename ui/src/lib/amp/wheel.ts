// The navigation wheel's gestures: a turn adds up the pointer's angle, a tap gives a direction.

export type NavKey = 'up' | 'down' | 'left' | 'right' | 'enter' | 'back' | 'home' | 'menu';

export const TURNING_DEG = 15;
export const STEP_DEG = 30;
export const SCROLL_UNITS = 60;

/** The angle in degrees of (dx, dy) seen from the centre, the y axis pointing down. */
export function pointerAngle(dx: number, dy: number): number {
	return (Math.atan2(dy, dx) * 180) / Math.PI;
}

/** An angle change brought into −180…180. */
export function angleChange(from: number, to: number): number {
	let d = (to - from) % 360;
	if (d > 180) d -= 360;
	if (d < -180) d += 360;
	return d;
}

export interface Turn {
	last: number;
	sum: number;
	turning: boolean;
}

export function startTurn(angle: number): Turn {
	return { last: angle, sum: 0, turning: false };
}

/** The turn after the pointer moved to `angle`, and the keys it sends: down clockwise, up the other way. */
export function moveTurn(turn: Turn, angle: number): { turn: Turn; keys: NavKey[] } {
	let sum = turn.sum + angleChange(turn.last, angle);
	const turning = turn.turning || Math.abs(sum) > TURNING_DEG;
	const keys: NavKey[] = [];
	for (let i = 0; i < 1000 && sum >= STEP_DEG; i++) {
		keys.push('down');
		sum -= STEP_DEG;
	}
	for (let i = 0; i < 1000 && sum <= -STEP_DEG; i++) {
		keys.push('up');
		sum += STEP_DEG;
	}
	return { turn: { last: angle, sum, turning }, keys };
}

/** The direction of a tap at `angle`. */
export function tapDirection(angle: number): NavKey {
	if (angle >= -135 && angle < -45) return 'up';
	if (angle >= -45 && angle < 45) return 'right';
	if (angle >= 45 && angle < 135) return 'down';
	return 'left';
}

/** Scroll added to `carry`: one key per 60 units, down for a positive delta, and what is left. */
export function scrollKeys(carry: number, deltaY: number): { carry: number; keys: NavKey[] } {
	let total = carry + deltaY;
	const keys: NavKey[] = [];
	for (let i = 0; i < 1000 && Math.abs(total) >= SCROLL_UNITS; i++) {
		keys.push(total > 0 ? 'down' : 'up');
		total -= Math.sign(total) * SCROLL_UNITS;
	}
	return { carry: total, keys };
}
