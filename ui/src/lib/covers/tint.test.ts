import { describe, expect, it } from 'vitest';
import { DEFAULT_TINT, oklab, tintOfPixels, tintVars } from './tint';

/** A 32 × 32 RGBA picture of `px`, with `others` pixels at its start. */
function picture(px: number[], others: number[][] = []): number[] {
	const out: number[] = [];
	for (const o of others) out.push(...o, 255);
	while (out.length < 1024 * 4) out.push(...px, 255);
	return out;
}

describe('tint of pixels', () => {
	const cases: { name: string; pixels: number[]; h: number; s: number | 'some' }[] = [
		{ name: 'all grey', pixels: picture([128, 128, 128]), h: 0, s: 0 },
		{ name: 'greys of every level', pixels: picture([77, 77, 77], Array.from({ length: 256 }, (_, v) => [v, v, v])), h: 0, s: 0 },
		{ name: 'black and white', pixels: picture([0, 0, 0], Array(512).fill([255, 255, 255])), h: 0, s: 0 },
		{ name: 'saturated red', pixels: picture([255, 0, 0]), h: 29, s: 1 },
		{ name: 'green', pixels: picture([0, 255, 0]), h: 142, s: 1 },
		// One red pixel among greys: its chroma, scaled by its small share of the picture.
		{ name: 'one red pixel', pixels: picture([128, 128, 128], [[255, 0, 0]]), h: 29, s: 0.04177 },
		// Lightness 0.179 is too dark, 0.182 counts.
		{ name: 'dark red below 0.18', pixels: picture([42, 0, 0]), h: 0, s: 0 },
		{ name: 'dark red above 0.18', pixels: picture([43, 0, 0]), h: 29, s: 'some' },
		// Lightness 0.967 is too light; a deeper pink counts.
		{ name: 'pale pink above 0.96', pixels: picture([255, 240, 240]), h: 0, s: 0 },
		{ name: 'pink below 0.96', pixels: picture([255, 225, 225]), h: 18, s: 'some' }
	];
	for (const c of cases) {
		it(c.name, () => {
			const tint = tintOfPixels(c.pixels);
			expect(tint.h).toBe(c.h);
			if (c.s === 'some') expect(tint.s).toBeGreaterThan(0);
			else expect(tint.s).toBeCloseTo(c.s, 4);
		});
	}

	it('reads the lightness the thresholds compare', () => {
		expect(oklab(42, 0, 0)[0]).toBeLessThan(0.18);
		expect(oklab(43, 0, 0)[0]).toBeGreaterThan(0.18);
		expect(oklab(255, 240, 240)[0]).toBeGreaterThan(0.96);
		expect(oklab(255, 225, 225)[0]).toBeLessThan(0.96);
		const [L, a, b] = oklab(255, 0, 0);
		expect([L, a, b].map((v) => Number(v.toFixed(4)))).toEqual([0.628, 0.2249, 0.1258]);
	});
});

describe('tint properties', () => {
	it('default to hue 150 and strength 0', () => {
		expect(DEFAULT_TINT).toEqual({ h: 150, s: 0 });
		expect(tintVars(null)).toBe('--ah: 150; --as: 0;');
		expect(tintVars({ h: 29, s: 1 })).toBe('--ah: 29; --as: 1;');
	});
});
