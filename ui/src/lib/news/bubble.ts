// The one open help bubble in the interface, and where it goes beside its term.
import { writable } from 'svelte/store';

/** The open term's element key (its id and a serial), or null. */
export const openTerm = writable<string | null>(null);

export const BUBBLE_WIDTH = 300;
export const BUBBLE_MARGIN = 8;
export const BUBBLE_GAP = 6;
export const ROOM_BELOW = 200;

export interface Rect {
	left: number;
	top: number;
	width: number;
	height: number;
}

export interface Placement {
	left: number;
	/** The bubble's top edge when below, its bottom edge's distance from the window bottom when above. */
	top?: number;
	bottom?: number;
	above: boolean;
}

/** Centred on the term and kept inside the window; below it, or above when less than 200 px remain. */
export function bubblePlacement(term: Rect, viewWidth: number, viewHeight: number): Placement {
	const centred = term.left + term.width / 2 - BUBBLE_WIDTH / 2;
	const maxLeft = viewWidth - BUBBLE_WIDTH - BUBBLE_MARGIN;
	const left = Math.max(BUBBLE_MARGIN, Math.min(centred, maxLeft));
	const termBottom = term.top + term.height;
	if (viewHeight - termBottom < ROOM_BELOW) return { left, bottom: viewHeight - term.top + BUBBLE_GAP, above: true };
	return { left, top: termBottom + BUBBLE_GAP, above: false };
}
