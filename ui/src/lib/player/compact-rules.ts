// Sizes and rules of the compact players, apart from the window calls.
import { readStorage, writeStorage } from '$lib/storage';
import { MIN_HEIGHT, MIN_WIDTH, NORMAL_HEIGHT, NORMAL_WIDTH } from '$lib/startup/window-size';

export const MINI_WIDTH = 380;
export const MINI_BASE_HEIGHT = 150;
export const MINI_TAB_HEIGHT = 300;
export const MICRO_MIN = 220;
export const MICRO_MAX = 660;
export const NORMAL_MIN = { width: MIN_WIDTH, height: MIN_HEIGHT } as const;
export const NORMAL_DEFAULT = { width: NORMAL_WIDTH, height: NORMAL_HEIGHT } as const;
export const HEIGHT_ANIMATION_MS = 220;

export const MICRO_SIZE_KEY = 'kalvestra:micro-size';
export const MICRO_POS_KEY = 'kalvestra:micro-pos';

/** A micro side clamped to 220–660 and rounded. */
export const clampMicroSide = (side: number): number => Math.round(Math.min(MICRO_MAX, Math.max(MICRO_MIN, Number(side) || MICRO_MIN)));

/** The stored micro side; anything outside 220–660 or unreadable gives 220. */
export function readMicroSide(): number {
	const n = Number(readStorage(MICRO_SIZE_KEY));
	return Number.isFinite(n) && n >= MICRO_MIN && n <= MICRO_MAX ? Math.round(n) : MICRO_MIN;
}

export const storeMicroSide = (side: number): void => writeStorage(MICRO_SIZE_KEY, String(clampMicroSide(side)));

/** The side while resizing: the side at grab plus the larger pointer travel, clamped. */
export const microDragSide = (startSide: number, dx: number, dy: number): number => clampMicroSide(startSide + Math.max(dx, dy));

export interface Point {
	x: number;
	y: number;
}

export interface Area {
	position: Point;
	size: { width: number; height: number };
}

/**
 * Where the window must go so that a `width` × `height` (logical) window at `position`
 * (physical) stays inside `area`: right and bottom edges inside, left and top not before the
 * area's origin. Null when it already fits.
 */
export function keepOnScreen(position: Point, width: number, height: number, scale: number, area: Area): Point | null {
	const w = width * scale;
	const h = height * scale;
	const fit = (start: number, length: number, areaStart: number, areaLength: number) =>
		Math.max(areaStart, Math.min(start, areaStart + areaLength - length));
	const x = fit(position.x, w, area.position.x, area.size.width);
	const y = fit(position.y, h, area.position.y, area.size.height);
	return x === position.x && y === position.y ? null : { x: Math.round(x), y: Math.round(y) };
}

/** Whether a remembered inner size (logical) is large enough to restore. */
export const restorableSize = (size: { width: number; height: number } | null): boolean =>
	!!size && size.width >= NORMAL_MIN.width && size.height >= NORMAL_MIN.height;

/** Ease-out cubic. */
export const easeOutCubic = (t: number): number => 1 - (1 - Math.min(1, Math.max(0, t))) ** 3;

/** The height of the height animation at `elapsed` ms. */
export const animatedHeight = (from: number, to: number, elapsed: number): number =>
	Math.round(from + (to - from) * easeOutCubic(elapsed / HEIGHT_ANIMATION_MS));

/** Whether a measured height of the mini player's fixed part becomes the new base. */
export const acceptsBase = (measured: number, base: number): boolean => measured > 0 && Math.abs(measured - base) > 1;
