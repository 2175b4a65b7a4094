// A list that mounts only some of its rows: the rows around the scrolled place, with spacers
// standing in for the others, so long queues stay light.

export interface RowWindow {
	start: number;
	end: number;
	/** Heights of the spacers before and after the mounted rows, px. */
	before: number;
	after: number;
}

/** The rows to mount for `scrollTop` with `count` rows of `rowHeight`: at most `size`, centred on the view. */
export function rowWindow(scrollTop: number, viewHeight: number, rowHeight: number, count: number, size = 150): RowWindow {
	if (count <= size || rowHeight <= 0) return { start: 0, end: count, before: 0, after: 0 };
	const middle = Math.floor((Math.max(0, scrollTop) + viewHeight / 2) / rowHeight);
	const start = Math.max(0, Math.min(count - size, middle - Math.floor(size / 2)));
	const end = start + size;
	return { start, end, before: start * rowHeight, after: (count - end) * rowHeight };
}
