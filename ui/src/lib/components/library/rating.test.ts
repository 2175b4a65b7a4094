import { describe, expect, it } from 'vitest';
import { translator } from '$lib/i18n';
import { nextRating, shownValue, starLabel, starState, STARS, zoneAfterKey } from './rating';

describe('rating', () => {
	it('shows the hovered value, else the rating, else 0', () => {
		expect(shownValue(2.5, 4)).toBe(2.5);
		expect(shownValue(null, 4)).toBe(4);
		expect(shownValue(null, null)).toBe(0);
	});

	it('draws 3.5 as three full stars and a half', () => {
		expect(STARS.map((i) => starState(i, 3.5))).toEqual(['full', 'full', 'full', 'half', 'empty']);
		expect(STARS.map((i) => starState(i, 0))).toEqual(['empty', 'empty', 'empty', 'empty', 'empty']);
		expect(STARS.map((i) => starState(i, 5))).toEqual(['full', 'full', 'full', 'full', 'full']);
	});

	it('clears the rating when the current value is clicked', () => {
		expect(nextRating(3.5, 3.5)).toBeNull();
		expect(nextRating(3, 3.5)).toBe(3);
		expect(nextRating(0.5, null)).toBe(0.5);
	});

	it('moves between the half-star zones with the keys, within 0.5 to 5', () => {
		const cases: [number, string, number | null][] = [
			[2, 'ArrowRight', 2.5],
			[2, 'ArrowUp', 2.5],
			[2, 'ArrowLeft', 1.5],
			[2, 'ArrowDown', 1.5],
			[5, 'ArrowRight', 5],
			[0.5, 'ArrowLeft', 0.5],
			[3, 'Home', 0.5],
			[3, 'End', 5],
			[3, 'a', null]
		];
		expect(cases.map(([at, key]) => zoneAfterKey(at, key))).toEqual(cases.map((c) => c[2]));
	});

	it('labels each value', () => {
		const fr = translator('fr');
		const en = translator('en');
		const label = (t: typeof fr, v: number) => {
			const { key, n } = starLabel(v);
			return t(key, { n });
		};
		const values = [0.5, 1, 1.5, 2, 2.5, 3, 3.5, 4, 4.5, 5];
		expect(values.map((v) => label(fr, v))).toEqual([
			'Une demi-étoile',
			'1 étoile',
			'1 étoile et demie',
			'2 étoiles',
			'2 étoiles et demie',
			'3 étoiles',
			'3 étoiles et demie',
			'4 étoiles',
			'4 étoiles et demie',
			'5 étoiles'
		]);
		expect(label(en, 4.5)).toBe('4 and a half stars');
	});
});
