import { describe, expect, it } from 'vitest';
import { rowWindow } from './row-window';

describe('row window', () => {
	it.each([
		['a short list whole', 0, 40, { start: 0, end: 40, before: 0, after: 0 }],
		['the top of a long list', 0, 1000, { start: 0, end: 150, before: 0, after: 850 * 40 }],
		['around the view', 400 * 40, 1000, { start: 328, end: 478, before: 328 * 40, after: 522 * 40 }],
		['the end of a long list', 999 * 40, 1000, { start: 850, end: 1000, before: 850 * 40, after: 0 }]
	])('%s', (_name, scrollTop, count, expected) => {
		expect(rowWindow(scrollTop, 300, 40, count)).toEqual(expected);
	});
});
