// Client-side sort of loaded rows by a column: empty values last both ways, stable.
import type { Column } from './columns';
import type { TrackRow } from './row';
import { sharedCollator as collator } from '$lib/library/sort-key';

export type SortDirection = 'asc' | 'desc';

const isEmpty = (v: unknown) => v === null || v === undefined || v === '';

/** The direction a header click asks for. */
export function nextDirection(key: string, current: string | null, direction: SortDirection): SortDirection {
	return key === current && direction === 'asc' ? 'desc' : 'asc';
}

export function sortRows<R extends TrackRow>(
	rows: readonly R[],
	key: string | null,
	direction: SortDirection,
	columns: readonly Column[],
	locale = 'fr'
): R[] {
	const column = key ? columns.find((c) => c.key === key) : undefined;
	if (!column) return [...rows];
	const ctx = { t: (k: string) => k, locale, position: null };
	const value = (r: R) => (column.sortValue ? column.sortValue(r) : column.display(r, ctx));
	const keyed = rows.map((row, i) => ({ row, i, v: value(row) }));
	const sign = direction === 'desc' ? -1 : 1;
	const c = collator(locale);
	keyed.sort((a, b) => {
		const ea = isEmpty(a.v);
		const eb = isEmpty(b.v);
		if (ea || eb) return ea && eb ? a.i - b.i : ea ? 1 : -1;
		let d: number;
		if (column.sortKind === 'number') d = Number(a.v) - Number(b.v);
		else d = c.compare(String(a.v), String(b.v));
		return d !== 0 ? sign * d : a.i - b.i;
	});
	return keyed.map((k) => k.row);
}
