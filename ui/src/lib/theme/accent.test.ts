import { describe, expect, it } from 'vitest';
import { accentShades, hexToOklch, isCustomAccent, oklchToHex, SHADE_NAMES } from './accent';

const shadesOf = (color: string) => SHADE_NAMES.map((s) => accentShades(color)[`--acc-${s}`]);

describe('accentShades', () => {
	it('gives the blue preset its shades and white text', () => {
		expect(shadesOf('#3b82f6')).toEqual([
			'#f7faff', '#e9f1fe', '#cfe1fd', '#a7c9ff', '#6fa4fb', '#3b82f6',
			'#2b68cc', '#22509a', '#1c3d74', '#18315b', '#06152f'
		]);
		expect(accentShades('#3b82f6')['--acc-on']).toBe('#ffffff');
	});

	it('gives the amber preset dark text on its light shade 600', () => {
		const shades = accentShades('#f59e0b');
		expect(shades['--acc-600']).toBe('#c27e16');
		expect(shades['--acc-on']).toBe('#1c0e01');
	});

	it('keeps shade 500 as the chosen colour, lower-cased', () => {
		expect(accentShades('#3B82F6')['--acc-500']).toBe('#3b82f6');
	});

	it('maps exactly twelve properties', () => {
		expect(Object.keys(accentShades('#ef4444'))).toHaveLength(12);
	});

	it('fits a very saturated colour into sRGB by reducing chroma', () => {
		const shades = accentShades('#0000ff');
		const [, C, h] = hexToOklch('#0000ff');
		for (const value of Object.values(shades)) expect(value).toMatch(/^#[0-9a-f]{6}$/);
		// Shade 300 at full chroma lies outside sRGB: its colour has less chroma than asked.
		const [, c300] = hexToOklch(shades['--acc-300']);
		expect(c300).toBeLessThan(C * 0.68);
		expect(Math.abs(hexToOklch(shades['--acc-300'])[2] - h)).toBeLessThan(3);
	});

	it('writes the end points of the lightness scale', () => {
		expect(hexToOklch(accentShades('#14b8a6')['--acc-50'])[0]).toBeCloseTo(0.985, 2);
		expect(hexToOklch(accentShades('#14b8a6')['--acc-950'])[0]).toBeCloseTo(0.2, 2);
	});

	it('rounds to hexadecimal digits', () => {
		expect(oklchToHex(1, 0, 0)).toBe('#ffffff');
		expect(oklchToHex(0, 0, 0)).toBe('#000000');
	});
});

describe('isCustomAccent', () => {
	const cases: [string | null | undefined, boolean][] = [
		['#3b82f6', true],
		['#3B82F6', true],
		['#22c55e', false],
		['#22C55E', false],
		['#fff', false],
		['', false],
		[null, false],
		['3b82f6', false],
		['#3b82f6 ', false],
		['#3b82fg', false]
	];
	for (const [value, want] of cases) {
		it(`${JSON.stringify(value)} is ${want ? '' : 'not '}custom`, () => expect(isCustomAccent(value)).toBe(want));
	}
});
