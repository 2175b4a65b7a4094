import { describe, expect, it } from 'vitest';
import { genreAccent, genreGradient, genreHue } from './hue';

// (hash × 31 + code) kept to 32 bits, modulo 360.
function reference(name: string): number {
	let h = 0n;
	for (const c of name) for (let i = 0; i < c.length; i++) h = (h * 31n + BigInt(c.charCodeAt(i))) % 2n ** 32n;
	return Number(h % 360n);
}

describe('genre hue', () => {
	it.each([
		['', 0],
		['a', 97],
		['rock', reference('rock')],
		['musique électronique et expérimentale', reference('musique électronique et expérimentale')],
		['jazz', reference('jazz')]
	])('%j → %i', (name, hue) => {
		expect(genreHue(name)).toBe(hue);
		expect(hue).toBeGreaterThanOrEqual(0);
		expect(hue).toBeLessThan(360);
	});

	it('accent', () => {
		expect(genreAccent(42)).toBe('oklch(0.7 0.17 42)');
	});

	it.each([
		[100, 0, false, 'linear-gradient(135deg, oklch(0.55 0.1 100), oklch(0.2 0.04 100))'],
		[100, 1, false, 'linear-gradient(175deg, oklch(0.49 0.1 123), oklch(0.2 0.04 123))'],
		[100, 2, false, 'linear-gradient(215deg, oklch(0.43 0.1 146), oklch(0.2 0.04 146))'],
		[350, 3, false, 'linear-gradient(255deg, oklch(0.37 0.1 59), oklch(0.2 0.04 59))'],
		[350, 3, true, 'linear-gradient(255deg, oklch(0.37 0 59), oklch(0.2 0 59))'],
		[0, 0, true, 'linear-gradient(135deg, oklch(0.55 0 0), oklch(0.2 0 0))']
	])('hue %i slot %i neutral %s', (hue, slot, neutral, css) => {
		expect(genreGradient(hue, slot, neutral)).toBe(css);
	});
});
