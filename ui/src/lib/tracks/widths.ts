// Column widths: what each column takes, the resize bounds and the fit to content.
import type { Column } from './columns';

export type Density = 'compact' | 'detailed';

/** A column's width in px, or null for the column that fills the remaining space. */
export function columnWidth(column: Column, stored: Record<string, number>, density: Density): number {
	if (column.widget === 'cover') return density === 'detailed' ? 68 : 40;
	let w = stored[column.key] ?? column.width;
	if (column.key === 'index') w = Math.max(w, 28);
	if (column.key === 'duration') w = Math.max(w, 44);
	return w;
}

/** The key of the column that fills the row: the first flexible one without a stored width, else none (a filler does). */
export function fillingColumn(columns: readonly Column[], stored: Record<string, number>): string | null {
	return columns.find((c) => c.flexible && stored[c.key] === undefined)?.key ?? null;
}

/** The grid template of the row: one custom property per column index. */
export function gridTemplate(columns: readonly Column[], stored: Record<string, number>): string {
	const filling = fillingColumn(columns, stored);
	const parts = columns.map((c, i) =>
		c.key === filling ? `minmax(${c.minWidth}px, 1fr)` : `var(--col-${i})`
	);
	if (filling === null) parts.push('1fr');
	parts.push(`${ROW_ACTIONS_WIDTH}px`);
	return parts.join(' ');
}

/** The last track of every row: its like and menu buttons, beside the cells rather than over them. */
export const ROW_ACTIONS_WIDTH = 56;

/** The custom properties of the table for the widths. */
export function widthProperties(columns: readonly Column[], stored: Record<string, number>, density: Density): string {
	return columns.map((c, i) => `--col-${i}: ${columnWidth(c, stored, density)}px`).join('; ');
}

export const canResize = (c: Column) => c.widget !== 'cover' && c.key !== 'index';

/** The width during a drag from `start` by `dx` pixels. */
export function dragWidth(column: Column, start: number, dx: number): number {
	const min = column.flexible ? Math.max(32, column.minWidth) : 32;
	const max = column.flexible ? 1600 : 600;
	return Math.min(max, Math.max(min, start + dx));
}

/** `track_column_widths` after `key` is set to `width` (rounded) or dropped (null). */
export function mergeWidth(stored: Record<string, number>, key: string, width: number | null): string {
	const next = { ...stored };
	if (width === null) delete next[key];
	else next[key] = Math.round(width);
	return JSON.stringify(next);
}

export const FIT_FONT = '12px Inter Variable, system-ui, sans-serif';

let canvas: HTMLCanvasElement | null = null;

/** Width of `text` in the table's font, with one canvas for all measurements. */
export function measureText(text: string): number {
	canvas ??= document.createElement('canvas');
	const ctx = canvas.getContext('2d');
	if (!ctx) return text.length * 7;
	ctx.font = FIT_FONT;
	return ctx.measureText(text).width;
}

/** The content width of a column for `texts` (its label and every value): widest + 28, within 32…600. */
export function fitWidth(texts: readonly string[], measure: (s: string) => number = measureText): number {
	let widest = 0;
	for (const s of texts) widest = Math.max(widest, measure(s));
	return Math.min(600, Math.max(32, Math.ceil(widest) + 28));
}
