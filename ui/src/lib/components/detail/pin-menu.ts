// Where the pin menu opens: 232 px wide, kept 8 px inside the window, above the pointer when
// fewer than 150 px remain below it.
export const PIN_MENU_WIDTH = 232;
const MARGIN = 8;
const ROOM_BELOW = 150;

export type PinMenuPlace = { left: number; top: number; bottom?: undefined } | { left: number; bottom: number; top?: undefined };

export function pinMenuPlace(x: number, y: number, view: { width: number; height: number }): PinMenuPlace {
	const left = Math.max(MARGIN, Math.min(x, view.width - MARGIN - PIN_MENU_WIDTH));
	if (view.height - y < ROOM_BELOW) return { left, bottom: Math.max(MARGIN, view.height - y) };
	return { left, top: Math.max(MARGIN, y) };
}
