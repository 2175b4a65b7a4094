// The window of rows a paged list keeps mounted: where it starts in the whole list, its rows,
// and how it grows at either end without passing its limit.

/** Rows asked for per page. */
export const PAGE_SIZE = 100;
/** Most rows the window holds. */
export const WINDOW_MAX = 500;
/** Rows shown before a letter the window does not hold. */
export const LETTER_LEAD = 20;
/** Distance from an end of the scroller that asks for more rows. */
export const EDGE_PX = 400;

export interface RowWindow<R> {
	/** Position of the first row in the whole list. */
	offset: number;
	rows: R[];
	/** Rows in the whole list. */
	total: number;
}

export const emptyWindow = <R>(): RowWindow<R> => ({ offset: 0, rows: [], total: 0 });

/** A page loaded from `offset`, replacing everything. */
export function fresh<R>(offset: number, rows: readonly R[], total: number): RowWindow<R> {
	return { offset, rows: rows.slice(0, WINDOW_MAX), total };
}

/** Rows loaded, counted from the start of the list. */
export const loadedCount = (w: RowWindow<unknown>) => w.offset + w.rows.length;

/** The page after the window, or null when the window reaches the end. */
export function nextPage(w: RowWindow<unknown>): { offset: number; limit: number } | null {
	const end = loadedCount(w);
	return end < w.total ? { offset: end, limit: PAGE_SIZE } : null;
}

/** The page before the window (up to a page), or null at the start. */
export function previousPage(w: RowWindow<unknown>): { offset: number; limit: number } | null {
	if (w.offset <= 0) return null;
	const offset = Math.max(0, w.offset - PAGE_SIZE);
	return { offset, limit: w.offset - offset };
}

/** Rows after the window: beyond the limit the head goes and the offset advances. */
export function append<R>(w: RowWindow<R>, rows: readonly R[], total: number): { window: RowWindow<R>; dropped: number } {
	const all = [...w.rows, ...rows];
	const dropped = Math.max(0, all.length - WINDOW_MAX);
	return { window: { offset: w.offset + dropped, rows: all.slice(dropped), total }, dropped };
}

/** Rows before the window, which started at `offset`: beyond the limit the tail goes. */
export function prepend<R>(w: RowWindow<R>, rows: readonly R[], offset: number, total: number): { window: RowWindow<R>; cut: number } {
	// A page that does not end where the window starts is kept only up to it.
	const fit = rows.slice(0, Math.max(0, w.offset - offset));
	const all = [...fit, ...w.rows];
	const cut = Math.max(0, all.length - WINDOW_MAX);
	return { window: { offset: w.offset - fit.length, rows: all.slice(0, all.length - cut), total }, cut };
}

export type LetterTarget = { kind: 'scroll'; index: number } | { kind: 'reload'; from: number; index: number };

/** Where a letter at `offset` is: a row of the window, else a reload a little before it. */
export function letterTarget(w: RowWindow<unknown>, offset: number): LetterTarget {
	if (offset >= w.offset && offset < loadedCount(w)) return { kind: 'scroll', index: offset - w.offset };
	const from = Math.max(0, offset - LETTER_LEAD);
	return { kind: 'reload', from, index: offset - from };
}

/** Whether the scroller is near its bottom or top edge. */
export function nearEdges(scrollTop: number, clientHeight: number, scrollHeight: number): { top: boolean; bottom: boolean } {
	return { top: scrollTop < EDGE_PX, bottom: scrollHeight - scrollTop - clientHeight < EDGE_PX };
}
