// The statistics page's ring charts and bars: arc lengths around a circle of radius 40, the
// colours taken in turn, the legends with rounded percentages.

export const RING_RADIUS = 40;
export const RING_CIRCUMFERENCE = 251.3;

/** Colours of the format arcs, taken in turn. */
export const FORMAT_COLOURS = ['#22c55e', '#3b82f6', '#a855f7', '#f97316', '#ef4444', '#eab308', '#06b6d4', '#ec4899'] as const;

export const QUALITY_COLOURS = { hires: '#22c55e', lossless: '#3b82f6', lossy: '#6b7280' } as const;

/** Entries of the formats legend. */
export const FORMAT_LEGEND_SIZE = 6;

export const DEFAULT_ACCENT = '#22c55e';

export interface NamedCount {
	name: string;
	count: number;
}

/** One arc of a ring: its stroke length and where it starts along the circle. */
export interface RingArc {
	name: string;
	count: number;
	colour: string;
	/** Length along the circumference. */
	length: number;
	/** Length of the arcs before it. */
	offset: number;
	/** Share of the total, rounded to a whole percent. */
	percent: number;
}

const count = (n: unknown): number => (typeof n === 'number' && Number.isFinite(n) && n > 0 ? n : 0);

/** Arcs in proportion to each count, coloured by `colourOf(index)`; none when the total is 0. */
export function ringArcs(parts: readonly NamedCount[], colourOf: (index: number) => string): RingArc[] {
	const total = parts.reduce((sum, p) => sum + count(p.count), 0);
	if (total <= 0) return [];
	let offset = 0;
	return parts.map((p, i) => {
		const n = count(p.count);
		const length = (n / total) * RING_CIRCUMFERENCE;
		const arc = { name: p.name, count: n, colour: colourOf(i), length, offset, percent: Math.round((n / total) * 100) };
		offset += length;
		return arc;
	});
}

/** The formats ring: one arc per format, colours in turn. */
export const formatArcs = (formats: readonly NamedCount[]): RingArc[] =>
	ringArcs(formats, (i) => FORMAT_COLOURS[i % FORMAT_COLOURS.length]);

/** The formats legend: the first six arcs. */
export const formatLegend = (arcs: readonly RingArc[]): RingArc[] => arcs.slice(0, FORMAT_LEGEND_SIZE);

export interface QualityCounts {
	quality_hires: number;
	quality_lossless: number;
	quality_lossy: number;
}

export type QualityKey = keyof typeof QUALITY_COLOURS;
const QUALITY_KEYS: readonly QualityKey[] = ['hires', 'lossless', 'lossy'];

/** The quality ring (Hi-Res, lossless, lossy, in this order), or null when the counts sum to 0. */
export function qualityArcs(stats: QualityCounts): (RingArc & { name: QualityKey })[] | null {
	const parts = QUALITY_KEYS.map((name) => ({ name, count: count(stats[`quality_${name}`]) }));
	const arcs = ringArcs(parts, (i) => QUALITY_COLOURS[QUALITY_KEYS[i]]);
	return arcs.length > 0 ? (arcs as (RingArc & { name: QualityKey })[]) : null;
}

/** The SVG stroke of an arc: dash pattern and offset for a circle drawn from its top. */
export function arcStroke(arc: Pick<RingArc, 'length' | 'offset'>): { dasharray: string; dashoffset: number } {
	return { dasharray: `${arc.length} ${RING_CIRCUMFERENCE - arc.length}`, dashoffset: -arc.offset };
}

/** A bar's width in percent of the first entry's value (0 when that is not positive). */
export function barPercent(value: number, first: number): number {
	const top = count(first);
	if (top <= 0) return 0;
	return Math.min(100, (count(value) / top) * 100);
}

/** The profile's colour when the browser takes it as a colour, else the default accent. */
export function accentColour(colour: string | null | undefined, isColour: (value: string) => boolean): string {
	const c = (colour ?? '').trim();
	return c !== '' && isColour(c) ? c : DEFAULT_ACCENT;
}
