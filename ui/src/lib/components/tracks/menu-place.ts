// A menu's place: at the point asked, moved left or up so that its box stays 8 px inside the window.
export const ROW_MENU_WIDTH = 220;
export const ROW_MENU_HEIGHT = 350;

export interface MenuBox {
	width: number;
	height: number;
}

const MARGIN = 8;

export function rowMenuPlace(
	x: number,
	y: number,
	view: { width: number; height: number },
	box: MenuBox = { width: ROW_MENU_WIDTH, height: ROW_MENU_HEIGHT }
): { left: number; top: number } {
	const left = Math.max(MARGIN, Math.min(x, view.width - MARGIN - box.width));
	const top = Math.max(MARGIN, Math.min(y, view.height - MARGIN - box.height));
	return { left, top };
}
