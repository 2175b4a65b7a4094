import { afterEach, describe, expect, it, vi } from 'vitest';
import { finishSplash, SPLASH_FADE_MS } from './splash';

function fakeDocument(withSplash: boolean) {
	const classes = new Set<string>();
	let removed = false;
	const splash = { classList: { add: (c: string) => classes.add(c) }, remove: () => (removed = true) };
	const doc = { getElementById: (id: string) => (withSplash && id === 'demarrage' ? splash : null) };
	return { doc: doc as unknown as Document, classes, isRemoved: () => removed };
}

describe('finishSplash', () => {
	afterEach(() => vi.useRealTimers());

	it('fades the splash at once and removes it after the fade', () => {
		vi.useFakeTimers();
		const page = fakeDocument(true);
		finishSplash(page.doc);
		expect(page.classes.has('fini')).toBe(true);
		vi.advanceTimersByTime(SPLASH_FADE_MS - 1);
		expect(page.isRemoved()).toBe(false);
		vi.advanceTimersByTime(1);
		expect(page.isRemoved()).toBe(true);
	});

	it('keeps the element when cancelled before the fade ends', () => {
		vi.useFakeTimers();
		const page = fakeDocument(true);
		const cancel = finishSplash(page.doc);
		cancel();
		vi.runAllTimers();
		expect(page.isRemoved()).toBe(false);
	});

	it('does nothing without a splash', () => {
		const page = fakeDocument(false);
		expect(() => finishSplash(page.doc)()).not.toThrow();
	});
});
