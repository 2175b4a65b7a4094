import { afterEach, describe, expect, it, vi } from 'vitest';
import { releaseFinishedAnimations } from './finished-animations';

// A stand-in for the engine: animations that finish on demand, elements that leave on demand,
// and one MutationObserver class whose instances are told of every change.
class FakeAnimation {
	playState = 'running';
	cancelled = false;
	private handlers: (() => void)[] = [];
	addEventListener(_: string, fn: () => void) {
		this.handlers.push(fn);
	}
	finish() {
		this.playState = 'finished';
		for (const fn of this.handlers) fn();
	}
	cancel() {
		this.cancelled = true;
		this.playState = 'idle';
	}
}

const observers = new Set<FakeObserver>();
class FakeObserver {
	constructor(private fn: () => void) {}
	observe() {
		observers.add(this);
	}
	disconnect() {
		observers.delete(this);
	}
	static change() {
		for (const o of [...observers]) o.fn();
	}
}

function setup() {
	vi.stubGlobal('MutationObserver', FakeObserver);
	const proto = { animate: () => new FakeAnimation() } as unknown as Element;
	const stop = releaseFinishedAnimations({ documentElement: {} } as Document, proto);
	const element = (connected = true) => {
		const e = Object.create(proto) as Element & { isConnected: boolean };
		Object.defineProperty(e, 'isConnected', { value: connected, writable: true });
		return e;
	};
	return { proto, stop, element };
}

const settle = () => new Promise((r) => setTimeout(r, 0));

afterEach(() => {
	observers.clear();
	vi.unstubAllGlobals();
});

describe('releaseFinishedAnimations', () => {
	it('cancels a finished animation once its element has left, and only then', async () => {
		const { element } = setup();
		const shown = element();
		const a = shown.animate([], 100) as unknown as FakeAnimation;
		a.finish();
		await settle();
		expect(a.cancelled).toBe(false);
		expect(observers.size).toBe(1);
		(shown as { isConnected: boolean }).isConnected = false;
		FakeObserver.change();
		expect(a.cancelled).toBe(true);
		// Nothing left to watch: no observer stays on the page.
		expect(observers.size).toBe(0);
	});

	it('cancels at once when the finish handler itself took the element out, and leaves running ones alone', async () => {
		const { element } = setup();
		const gone = element();
		const a = gone.animate([], 100) as unknown as FakeAnimation;
		a.addEventListener('finish', () => ((gone as { isConnected: boolean }).isConnected = false));
		const running = element().animate([], 100) as unknown as FakeAnimation;
		a.finish();
		await settle();
		expect(a.cancelled).toBe(true);
		expect(running.cancelled).toBe(false);
		expect(observers.size).toBe(0);
	});

	it('an animation cancelled or replayed before its end is not touched', async () => {
		const { element } = setup();
		const e = element(false);
		const a = e.animate([], 100) as unknown as FakeAnimation;
		a.finish();
		a.playState = 'running';
		await settle();
		expect(a.cancelled).toBe(false);
	});

	it('the returned function restores the original animate', () => {
		const { proto, stop } = setup();
		const patched = proto.animate;
		stop();
		expect(proto.animate).not.toBe(patched);
	});
});
