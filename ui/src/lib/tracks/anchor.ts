// Keeps the first visible row where it is on screen while rows are put in front of it or taken
// away above it. WebKitGTK has no scroll anchoring, so the page does it itself.

export interface RowAnchor {
	id: string;
	/** Row top minus scroller top, in pixels. */
	top: number;
}

/** The first row (carrying `attribute`) whose bottom is below the scroller's top. */
export function captureAnchor(scroller: HTMLElement, attribute = 'data-track-row'): RowAnchor | null {
	const edge = scroller.getBoundingClientRect().top;
	for (const el of scroller.querySelectorAll<HTMLElement>(`[${attribute}]`)) {
		const box = el.getBoundingClientRect();
		if (box.bottom > edge) return { id: el.getAttribute(attribute) ?? '', top: box.top - edge };
	}
	return null;
}

/** Moves the scroller so the anchored row is back at its offset; false when it is gone. */
export function restoreAnchor(scroller: HTMLElement, anchor: RowAnchor | null, attribute = 'data-track-row'): boolean {
	if (!anchor) return false;
	const el = scroller.querySelector<HTMLElement>(`[${attribute}="${CSS.escape(anchor.id)}"]`);
	if (!el) return false;
	const now = el.getBoundingClientRect().top - scroller.getBoundingClientRect().top;
	const shift = now - anchor.top;
	if (shift !== 0) scroller.scrollTop += shift;
	return true;
}
