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

export const MANAGE_MENU_WIDTH = 340;

/**
 * The Manage menu beside the picker's list: to its right when 340 pixels fit before the
 * window's right edge less 8, else to its left; at the row's top less 8 (at least 8), or held 8
 * pixels above the bottom when the row's top plus 560 would leave the window.
 */
export function manageMenuPlace(
	list: { left: number; right: number },
	rowTop: number,
	view: Viewport
): { left: number; top: number | null; bottom: number | null } {
	const left = list.right + MANAGE_MENU_WIDTH <= view.width - MARGIN ? list.right : list.left - MANAGE_MENU_WIDTH;
	if (rowTop + 560 > view.height) return { left, top: null, bottom: MARGIN };
	return { left, top: Math.max(MARGIN, rowTop - MARGIN), bottom: null };
}
