import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

// A stand-in observer that records its margin and lets the test report intersections.
class FakeObserver {
	static all: FakeObserver[] = [];
	watched = new Set<Element>();
	disconnected = false;
	constructor(
		public report: (entries: { target: Element; isIntersecting: boolean }[]) => void,
		public options: { root: Element | null; rootMargin: string }
	) {
		FakeObserver.all.push(this);
	}
	observe(e: Element) {
		this.watched.add(e);
	}
	unobserve(e: Element) {
		this.watched.delete(e);
	}
	disconnect() {
		this.disconnected = true;
	}
	near(e: Element) {
		this.report([{ target: e, isIntersecting: true }]);
	}
}

const element = () => ({ parentElement: null }) as unknown as Element;

let lazy: typeof import('./lazy');

beforeEach(async () => {
	FakeObserver.all = [];
	vi.stubGlobal('IntersectionObserver', FakeObserver);
	vi.stubGlobal('document', { documentElement: null });
	vi.resetModules();
	lazy = await import('./lazy');
});
afterEach(() => vi.unstubAllGlobals());

describe('whenNear', () => {
	it('watches with 600px by default and one observer per margin', () => {
		const [a, b, c] = [element(), element(), element()];
		const seen: string[] = [];
		lazy.whenNear(a, () => seen.push('a'));
		lazy.whenNear(b, () => seen.push('b'), '400px');
		lazy.whenNear(c, () => seen.push('c'), '400px');
		expect(FakeObserver.all.map((o) => o.options.rootMargin)).toEqual(['600px', '400px']);
		const [wide, narrow] = FakeObserver.all;
		narrow.near(b);
		expect(seen).toEqual(['b']);
		expect(narrow.disconnected).toBe(false);
		narrow.near(c);
		wide.near(a);
		expect(seen).toEqual(['b', 'c', 'a']);
		expect([wide.disconnected, narrow.disconnected]).toEqual([true, true]);
		lazy.whenNear(element(), () => {}, '400px');
		expect(FakeObserver.all).toHaveLength(3);
	});

	it('a cancelled watch never runs', () => {
		const a = element();
		let ran = false;
		const cancel = lazy.whenNear(a, () => (ran = true), '400px');
		cancel();
		FakeObserver.all[0].near(a);
		expect([ran, FakeObserver.all[0].disconnected]).toEqual([false, true]);
	});
});
