// Row windows, two kinds.
//
// The paged window (`RowWindow`, `fresh`, `append`, `prepend`…): the rows a paged list keeps
// loaded, where they start in the whole list, and how they grow at either end without passing
// the limit.
//
// The mounted window: only the rows around the scrolled place are mounted, spacers stand in
// for the others. Every row has the same height, so the range is plain arithmetic.
//
// - `windowRange(view)`: the rows to mount (`start` to `end`, exclusive) and the spacer heights
//   (`padTop`, `padBottom`) for a list of `count` rows of `rowHeight` px placed `listTop` px
//   down its scroller, scrolled to `scrollTop` with a `viewportHeight` tall view; `overscan`
//   screens (default 1) are mounted above and below the view.
// - `revealScrollTop(target)`: the scroller position that brings one row fully into the view,
//   or null when it is already there.
// - `gridRowCount(count, columns)` and `gridRowItems(row, count, columns)`: a grid filled column
//   by column. With `rows = gridRowCount(...)`, row r shows items r, rows + r, 2 × rows + r…,
//   so a grid is windowed by row with `windowRange` over `rows`.
// - `cardColumns(width, minWidth, gap)` and `cardWindow(view)`: a card grid filled row by row
//   (as a CSS grid), as many cards to a row as fit at their min width. Rows are `rowHeight` px
//   apart (a card and the gap below it), so it is windowed by row too and mounts the cards
//   `start` to `end` (exclusive). `cardRowTop` is where a card's row starts.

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

// The mounted window.

export interface WindowView {
	/** The scroller's scroll position, px. */
	scrollTop: number;
	/** The scroller's visible height, px. */
	viewportHeight: number;
	/** Offset of the list's first row inside the scroller's content, px. */
	listTop: number;
	rowHeight: number;
	count: number;
	/** Screens mounted above and below the view. */
	overscan?: number;
}

export interface WindowRange {
	start: number;
	/** Exclusive. */
	end: number;
	/** Heights of the spacers before and after the mounted rows, px. */
	padTop: number;
	padBottom: number;
}

/** The rows to mount and the spacers around them. A list without a row height mounts whole. */
export function windowRange({ scrollTop, viewportHeight, listTop, rowHeight, count, overscan = 1 }: WindowView): WindowRange {
	if (count <= 0) return { start: 0, end: 0, padTop: 0, padBottom: 0 };
	if (!(rowHeight > 0)) return { start: 0, end: count, padTop: 0, padBottom: 0 };
	const view = Math.max(0, viewportHeight);
	const extra = view * Math.max(0, overscan);
	const top = scrollTop - listTop - extra;
	const bottom = scrollTop - listTop + view + extra;
	const start = Math.min(count, Math.max(0, Math.floor(top / rowHeight)));
	const end = Math.min(count, Math.max(start, Math.ceil(bottom / rowHeight)));
	return { start, end, padTop: start * rowHeight, padBottom: (count - end) * rowHeight };
}

export interface RevealTarget {
	index: number;
	scrollTop: number;
	viewportHeight: number;
	listTop: number;
	rowHeight: number;
	/** Height covered at the top of the view (a sticky header), px. */
	topInset?: number;
}

/** The scroll position that shows row `index` whole, or null when it is shown already. */
export function revealScrollTop({ index, scrollTop, viewportHeight, listTop, rowHeight, topInset = 0 }: RevealTarget): number | null {
	const rowTop = listTop + index * rowHeight;
	const rowBottom = rowTop + rowHeight;
	if (rowTop < scrollTop + topInset) return Math.max(0, rowTop - topInset);
	if (rowBottom > scrollTop + viewportHeight) return Math.max(0, rowBottom - viewportHeight);
	return null;
}

/** Rows of a grid of `count` items filled column by column. */
export function gridRowCount(count: number, columns: number): number {
	if (count <= 0) return 0;
	return Math.ceil(count / Math.max(1, Math.floor(columns)));
}

/** Indexes of the items shown in grid row `row`, left to right. */
export function gridRowItems(row: number, count: number, columns: number): number[] {
	const rows = gridRowCount(count, columns);
	if (row < 0 || row >= rows) return [];
	const items: number[] = [];
	for (let c = 0; c < Math.max(1, Math.floor(columns)); c++) {
		const index = c * rows + row;
		if (index < count) items.push(index);
	}
	return items;
}

// Card grids, filled row by row.

/** Cards to a row: as many as fit at `minWidth` px with `gap` px between them, at least one. */
export function cardColumns(width: number, minWidth: number, gap = 0): number {
	if (!(width > 0) || !(minWidth > 0)) return 1;
	return Math.max(1, Math.floor((width + gap) / (minWidth + gap)));
}

export interface CardWindowView extends Omit<WindowView, 'count'> {
	/** Cards in the whole grid. */
	count: number;
	columns: number;
}

export interface CardWindow extends WindowRange {
	/** Grid rows of the whole grid and the mounted ones. */
	rows: number;
	firstRow: number;
	/** Exclusive. */
	endRow: number;
}

/** The cards to mount (whole rows) and the spacers around them. */
export function cardWindow({ count, columns, ...view }: CardWindowView): CardWindow {
	const perRow = Math.max(1, Math.floor(columns));
	const rows = count > 0 ? Math.ceil(count / perRow) : 0;
	const r = windowRange({ ...view, count: rows });
	return {
		start: Math.min(count, r.start * perRow),
		end: Math.min(count, r.end * perRow),
		padTop: r.padTop,
		padBottom: r.padBottom,
		rows,
		firstRow: r.start,
		endRow: r.end
	};
}

/** Where the row holding card `index` starts, px down the scroller. */
export function cardRowTop(index: number, columns: number, rowHeight: number, listTop = 0): number {
	return listTop + Math.floor(Math.max(0, index) / Math.max(1, Math.floor(columns))) * rowHeight;
}
