import { describe, expect, it } from 'vitest';
import { installFakePage } from '$lib/testing/fake-page';
import { back10, forward10, nextRepeat, seekPercent, seekShown } from './bar-rules';
import {
	acceptsBase,
	animatedHeight,
	clampMicroSide,
	keepOnScreen,
	microDragSide,
	readMicroSide,
	restorableSize,
	storeMicroSide
} from './compact-rules';

const area = { position: { x: 0, y: 0 }, size: { width: 1920, height: 1080 } };

describe('keep on screen', () => {
	it.each([
		['inside', { x: 100, y: 100 }, 380, 150, 1, null],
		['past the right edge', { x: 1700, y: 100 }, 380, 150, 1, { x: 1540, y: 100 }],
		['past the bottom at scale 2', { x: 0, y: 900 }, 380, 150, 2, { x: 0, y: 780 }],
		['before the origin', { x: -50, y: -20 }, 380, 150, 1, { x: 0, y: 0 }],
		['larger than the area', { x: 10, y: 10 }, 2000, 150, 1, { x: 0, y: 10 }]
	])('%s', (_name, position, width, height, scale, target) => {
		expect(keepOnScreen(position, width, height, scale, area)).toEqual(target);
	});

	it('works in an area that does not start at the origin', () => {
		const second = { position: { x: 1920, y: 0 }, size: { width: 1280, height: 1024 } };
		expect(keepOnScreen({ x: 1900, y: 10 }, 220, 220, 1, second)).toEqual({ x: 1920, y: 10 });
		expect(keepOnScreen({ x: 3100, y: 10 }, 220, 220, 1, second)).toEqual({ x: 2980, y: 10 });
	});
});

describe('micro side', () => {
	it('clamps to 220–660 while resizing', () => {
		expect(clampMicroSide(100)).toBe(220);
		expect(clampMicroSide(700)).toBe(660);
		expect(microDragSide(220, 30, 50.4)).toBe(270);
		expect(microDragSide(600, 100, 0)).toBe(660);
		expect(microDragSide(300, -200, -150)).toBe(220);
	});

	it.each([
		['900', 220],
		['300', 300],
		['abc', 220],
		[null, 220]
	])('stored %s reads as %d', (stored, side) => {
		const page = installFakePage();
		if (stored !== null) page.storage.set('kalvestra:micro-size', stored);
		expect(readMicroSide()).toBe(side);
	});

	it('stores the side and survives storage that fails', () => {
		const page = installFakePage();
		storeMicroSide(333.3);
		expect(page.storage.get('kalvestra:micro-size')).toBe('333');
		installFakePage({ storageThrows: true });
		expect(readMicroSide()).toBe(220);
	});
});

describe('mini window', () => {
	it('restores only a size of at least 800 × 560', () => {
		expect(restorableSize({ width: 800, height: 560 })).toBe(true);
		expect(restorableSize({ width: 799, height: 900 })).toBe(false);
		expect(restorableSize(null)).toBe(false);
	});

	it('animates with ease-out cubic over 220 ms', () => {
		expect(animatedHeight(150, 450, 0)).toBe(150);
		expect(animatedHeight(150, 450, 110)).toBe(413);
		expect(animatedHeight(150, 450, 220)).toBe(450);
		expect(animatedHeight(450, 150, 500)).toBe(150);
	});

	it('takes a measured base only when it moved by more than 1 px', () => {
		expect(acceptsBase(0, 150)).toBe(false);
		expect(acceptsBase(151, 150)).toBe(false);
		expect(acceptsBase(152.5, 150)).toBe(true);
	});
});

describe('bar rules', () => {
	it('jumps 10 s within the track', () => {
		expect(forward10(195, 200)).toBe(200);
		expect(back10(4)).toBe(0);
		expect(back10(30)).toBe(20);
	});

	it('cycles repeat off → one → all → off', () => {
		expect([nextRepeat('off'), nextRepeat('one'), nextRepeat('all')]).toEqual(['one', 'all', 'off']);
	});

	it('keeps the released seek value until the position comes within 2 points', () => {
		expect(seekShown(10, 40, null)).toEqual({ shown: 40, released: null });
		expect(seekShown(10, null, 60)).toEqual({ shown: 60, released: 60 });
		expect(seekShown(58.5, null, 60)).toEqual({ shown: 58.5, released: null });
		expect(seekPercent(30, 0)).toBe(0);
		expect(seekPercent(300, 200)).toBe(100);
		expect(seekPercent(50, 200)).toBe(25);
	});
});
