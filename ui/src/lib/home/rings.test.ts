import { describe, expect, it } from 'vitest';
import {
	accentColour,
	arcStroke,
	barPercent,
	FORMAT_COLOURS,
	formatArcs,
	formatLegend,
	qualityArcs,
	RING_CIRCUMFERENCE
} from './rings';

const C = RING_CIRCUMFERENCE;
const formats = (...counts: number[]) => counts.map((count, i) => ({ name: `F${i}`, count }));

describe('formats ring', () => {
	it('gives each format an arc in proportion to its count, laid end to end', () => {
		const cases: [number[], number[]][] = [
			[[1], [C]],
			[[3, 1], [0.75 * C, 0.25 * C]],
			[[2, 0, 2], [C / 2, 0, C / 2]],
			[[1, 1, 1, 1], [C / 4, C / 4, C / 4, C / 4]]
		];
		for (const [counts, lengths] of cases) {
			const arcs = formatArcs(formats(...counts));
			expect(arcs.map((a) => a.length)).toEqual(lengths.map((l) => expect.closeTo(l, 6)));
			let at = 0;
			for (const arc of arcs) {
				expect(arc.offset).toBeCloseTo(at, 6);
				at += arc.length;
			}
			expect(at).toBeCloseTo(C, 6);
		}
	});

	it('draws nothing without counts', () => {
		expect(formatArcs([])).toEqual([]);
		expect(formatArcs(formats(0, 0))).toEqual([]);
	});

	it('takes the colours in turn, starting again after the eighth', () => {
		const arcs = formatArcs(formats(...Array(10).fill(1)));
		expect(arcs.map((a) => a.colour)).toEqual([
			'#22c55e', '#3b82f6', '#a855f7', '#f97316', '#ef4444', '#eab308', '#06b6d4', '#ec4899', '#22c55e', '#3b82f6'
		]);
		expect(FORMAT_COLOURS).toHaveLength(8);
	});

	it('lists the first six formats with rounded percentages', () => {
		const cases: [number[], number[]][] = [
			[[1, 2], [33, 67]],
			[[1, 1, 1], [33, 33, 33]],
			[[995, 5], [100, 1]],
			[[40, 20, 10, 10, 8, 6, 4, 2], [40, 20, 10, 10, 8, 6]]
		];
		for (const [counts, percents] of cases) {
			const legend = formatLegend(formatArcs(formats(...counts)));
			expect(legend.map((a) => a.percent), counts.join(',')).toEqual(percents);
			expect(legend.map((a) => a.name)).toEqual(percents.map((_, i) => `F${i}`));
		}
	});

	it('strokes an arc from where the previous one ended', () => {
		expect(arcStroke({ length: 100, offset: 50 })).toEqual({ dasharray: `100 ${C - 100}`, dashoffset: -50 });
	});
});

describe('quality ring', () => {
	it('is absent unless the three counts sum above 0', () => {
		const cases: [number, number, number, boolean][] = [
			[0, 0, 0, false],
			[NaN, -2, 0, false],
			[0, 0, 1, true],
			[5, 0, 0, true]
		];
		for (const [hires, lossless, lossy, shown] of cases)
			expect(qualityArcs({ quality_hires: hires, quality_lossless: lossless, quality_lossy: lossy }) !== null).toBe(shown);
	});

	it('orders Hi-Res, lossless and lossy with their own colours', () => {
		const arcs = qualityArcs({ quality_hires: 1, quality_lossless: 2, quality_lossy: 1 })!;
		expect(arcs.map((a) => [a.name, a.colour, a.count])).toEqual([
			['hires', '#22c55e', 1],
			['lossless', '#3b82f6', 2],
			['lossy', '#6b7280', 1]
		]);
		expect(arcs[1].length).toBeCloseTo(C / 2, 6);
	});
});

describe('bars and accent', () => {
	it('sizes bars on the first entry', () => {
		const cases: [number, number, number][] = [
			[10, 10, 100],
			[5, 10, 50],
			[0, 10, 0],
			[3, 0, 0]
		];
		for (const [value, first, pct] of cases) expect(barPercent(value, first)).toBe(pct);
	});

	it('uses the profile colour only when it is a colour', () => {
		const isColour = (c: string) => /^#[0-9a-f]{6}$/i.test(c);
		expect(accentColour('#ff0088', isColour)).toBe('#ff0088');
		expect(accentColour('nope', isColour)).toBe('#22c55e');
		expect(accentColour(null, isColour)).toBe('#22c55e');
		expect(accentColour('  ', isColour)).toBe('#22c55e');
	});
});
