// Where the sidebar's floating menus open, in window pixels.

export interface Anchor {
	top: number;
	bottom: number;
	right: number;
}

export interface Viewport {
	width: number;
	height: number;
}

const MARGIN = 8;

/**
 * A menu of `width` pixels 4 pixels below the button, its right edge 16 pixels beyond the
 * button's, kept 8 pixels inside the window. When fewer than `room` pixels remain below, it
 * opens `lift` pixels higher (at least 8 from the top), or, with `lift` null, moves up to end
 * 8 pixels above the window's bottom.
 */
export function menuPlace(anchor: Anchor, view: Viewport, width: number, room: number, lift: number | null): { top: number; left: number } {
	let left = anchor.right + 16 - width;
	left = Math.max(MARGIN, Math.min(left, view.width - MARGIN - width));
	let top = anchor.bottom + 4;
	if (view.height - top < room) top = lift === null ? view.height - MARGIN - room : top - lift;
	return { top: Math.max(MARGIN, top), left };
}
