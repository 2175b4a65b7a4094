import { describe, expect, it } from 'vitest';
import { currentChapter, type Chapter } from '$lib/stores/chapters';
import {
	canFaster,
	canPreviousChapter,
	canSlower,
	chapterFraction,
	chapterLink,
	faster,
	nextChapterStart,
	previousChapterStart,
	slower,
	speedLabel,
	speedTimes
} from './podcast-menus';

const list: Chapter[] = [
	{ start: 0, title: 'A', url: null },
	{ start: 60, title: 'B', url: null },
	{ start: 120, title: 'C', url: null }
];

describe('speed menu', () => {
	it('steps by 0.05 within 0.5 and 3', () => {
		expect(faster(2.98)).toBe(3);
		expect(canFaster(3)).toBe(false);
		expect(slower(0.52)).toBe(0.5);
		expect(canSlower(0.5)).toBe(false);
		expect(faster(1)).toBe(1.05);
		expect(canSlower(1) && canFaster(1)).toBe(true);
	});

	it('shows the time saved only from 60 s', () => {
		expect(speedTimes(600, 1.5)).toEqual({ left: '7 min', saved: '3 min' });
		expect(speedTimes(120, 1.5)).toEqual({ left: '1 min', saved: null });
		expect(speedTimes(180, 1.5)).toEqual({ left: '2 min', saved: '1 min' });
		expect(speedTimes(0, 1.5)).toBeNull();
	});

	it('labels the speed with at most two decimals', () => {
		expect(speedLabel(1.25, 'fr')).toBe('1,25×');
		expect(speedLabel(1, 'en')).toBe('1×');
	});
});

describe('chapter menu', () => {
	it.each([
		[65, 60],
		[62, 0],
		[125, 120],
		[121, 60],
		[2, 0]
	])('previous chapter at %d s goes to %d s', (position, target) => {
		expect(previousChapterStart(list, currentChapter(list, position), position)).toBe(target);
	});

	it('offers previous except at the start of the first chapter, next except on the last', () => {
		expect(canPreviousChapter(0, 2)).toBe(false);
		expect(canPreviousChapter(-1, 1)).toBe(false);
		expect(canPreviousChapter(0, 4)).toBe(true);
		expect(nextChapterStart(list, 1)).toBe(120);
		expect(nextChapterStart(list, 2)).toBeNull();
	});

	it('finds the current chapter and how much of it played', () => {
		expect(currentChapter(list, 59.8)).toBe(1);
		expect(currentChapter([], 10)).toBe(-1);
		expect(chapterFraction(list, 1, 90, 180)).toBe(0.5);
		expect(chapterFraction(list, 2, 150, 180)).toBe(0.5);
		expect(chapterFraction(list, 0, 300, 180)).toBe(1);
	});

	it('links only http and https addresses', () => {
		expect(chapterLink('https://example.org/a')).toBe('https://example.org/a');
		expect(chapterLink('http://example.org/')).toBe('http://example.org/');
		expect(chapterLink('javascript:alert(1)')).toBeNull();
		expect(chapterLink('file:///etc/passwd')).toBeNull();
		expect(chapterLink('not a url')).toBeNull();
		expect(chapterLink(null)).toBeNull();
	});
});
