// Where a card menu opens: below its button (or at the pointer), kept 8 px inside the window
// sideways, and turned upward when it would pass the bottom.
const MARGIN = 8;

export const CARD_MENU_WIDTH = 230;
export const UP_NEXT_MENU_WIDTH = 250;

export interface MenuAnchor {
	left: number;
	top: number;
	bottom: number;
}

export function placeMenu(anchor: MenuAnchor, width: number, height: number, view: { width: number; height: number }): { left: number; top: number } {
	const left = Math.max(MARGIN, Math.min(anchor.left, view.width - MARGIN - width));
	const below = anchor.bottom;
	const top = below + height > view.height - MARGIN ? Math.max(MARGIN, anchor.top - height) : below;
	return { left, top };
}

/** The anchor of a menu button (below it) or of a right click (at the pointer). */
export function anchorOf(event: MouseEvent): MenuAnchor {
	if (event.type === 'contextmenu') return { left: event.clientX, top: event.clientY, bottom: event.clientY };
	const r = (event.currentTarget as HTMLElement).getBoundingClientRect();
	return { left: r.left, top: r.top, bottom: r.bottom };
}
