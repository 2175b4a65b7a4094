// How a new page of rows goes into a table that already shows rows: the rows up to the view at
// once, the rest over the next frames. Rows already mounted cost next to nothing to keep.

/** Rows mounted at once past the row to show, when the view's height is unknown. */
export const FIRST_ROWS = 30;
/** The shortest row (compact density), in pixels. */
const ROW_MIN_PX = 44;
/** Rows added a frame after that. */
export const ROWS_PER_FRAME = 25;

/**
 * How many of `rows` to mount at once: the prefix that holds at most `from` + `first` rows not
 * among `mounted` (ids).
 */
export function firstMount<R extends { id: string }>(rows: readonly R[], mounted: ReadonlySet<string>, from = 0, first = FIRST_ROWS): number {
	let added = 0;
	for (let i = 0; i < rows.length; i++) if (!mounted.has(rows[i].id) && ++added > from + first) return i;
	return rows.length;
}

/** Rows that cover a view `height` pixels high, one more for a row cut at the top. */
export const rowsInView = (height: number) => (height > 0 ? Math.ceil(height / ROW_MIN_PX) + 1 : FIRST_ROWS);
