// The tag grid's model: cell moves while editing in place, the header tick box, Shift ranges.
import type { EditableField } from '$lib/stores/tag-workshop';
import type { ColumnKey } from './columns';

export interface GridRow {
	path: string;
	readable: boolean;
}

export interface Cell {
	row: number;
	field: EditableField;
}

export type CellKey = 'enter' | 'shift-enter' | 'tab' | 'shift-tab';

/**
 * Where an edit goes after a key: Enter down, Shift+Enter up, Tab right and Shift+Tab left,
 * wrapping over the editable columns (`file` is not one). Null when the target row is absent
 * or unreadable: the edit then ends.
 */
export function cellMove(rows: readonly GridRow[], visible: readonly ColumnKey[], at: Cell, key: CellKey): Cell | null {
	const cols = visible.filter((k): k is EditableField => k !== 'file');
	const col = cols.indexOf(at.field);
	if (col < 0 || cols.length === 0) return null;
	let row = at.row;
	let c = col;
	if (key === 'enter') row++;
	else if (key === 'shift-enter') row--;
	else if (key === 'tab') {
		c++;
		if (c >= cols.length) {
			c = 0;
			row++;
		}
	} else {
		c--;
		if (c < 0) {
			c = cols.length - 1;
			row--;
		}
	}
	if (row < 0 || row >= rows.length || !rows[row].readable) return null;
	return { row, field: cols[c] };
}

export type TickState = 'all' | 'some' | 'none';

/** The header tick box over the readable rows shown. */
export function headerTick(rows: readonly GridRow[], selected: ReadonlySet<string>): TickState {
	let readable = 0;
	let picked = 0;
	for (const r of rows) {
		if (!r.readable) continue;
		readable++;
		if (selected.has(r.path)) picked++;
	}
	if (readable > 0 && picked === readable) return 'all';
	return picked > 0 ? 'some' : 'none';
}

/** The selection after a click on the header tick: the shown readable rows leave it when all were in, else all join. */
export function headerTickClick(rows: readonly GridRow[], selected: ReadonlySet<string>): string[] {
	const shown = rows.filter((r) => r.readable).map((r) => r.path);
	if (headerTick(rows, selected) === 'all') {
		const out = new Set(selected);
		for (const p of shown) out.delete(p);
		return [...out];
	}
	return [...new Set([...selected, ...shown])];
}

/** The readable rows from `anchor` to `to` (inclusive, either way), added to `selected`. */
export function shiftRange(rows: readonly GridRow[], selected: ReadonlySet<string>, anchor: number, to: number): string[] {
	const out = new Set(selected);
	const a = Math.max(0, Math.min(anchor, to));
	const b = Math.min(rows.length - 1, Math.max(anchor, to));
	for (let i = a; i <= b; i++) if (rows[i].readable) out.add(rows[i].path);
	return [...out];
}

/** Whitespace runs made one space, ends trimmed: what a commit stores. */
export function collapse(text: string): string {
	return text.replace(/\s+/gu, ' ').trim();
}
