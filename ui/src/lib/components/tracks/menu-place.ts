// The row menu's place: at the point asked, moved to stay 8 px inside the window.
export const ROW_MENU_WIDTH = 220;
export const ROW_MENU_HEIGHT = 350;

export function rowMenuPlace(x: number, y: number, view: { width: number; height: number }): { left: number; top: number } {
	const left = Math.max(8, Math.min(x, view.width - 8 - ROW_MENU_WIDTH));
	const top = Math.max(8, Math.min(y, view.height - 8 - ROW_MENU_HEIGHT));
	return { left, top };
}
