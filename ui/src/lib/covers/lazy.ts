// The lazy trigger: a callback run once, the first time an element comes within 600 px (or a
// given margin) of the visible part of its scrolling area. The page area scrolls, not the document, so each scrolling
// root (the element's nearest scrolling ancestor, else the viewport) has its own observer: with
// the viewport as root, an element below a scrolled container is clipped by it and never counts.

export const NEAR_MARGIN = '600px';

interface Watch {
	observer: IntersectionObserver;
	callbacks: Map<Element, Set<() => void>>;
}

/** One observer per scrolling root and margin. */
const watches = new Map<string, Map<Element | null, Watch>>();

const SCROLLING = /^(auto|scroll|overlay)$/;

/** The element's nearest ancestor that scrolls its content, or null for the viewport. */
export function scrollingRoot(element: Element): Element | null {
	for (let node = element.parentElement; node && node !== document.documentElement; node = node.parentElement) {
		const style = getComputedStyle(node);
		if (SCROLLING.test(style.overflowY) || SCROLLING.test(style.overflowX)) return node;
	}
	return null;
}

function watchFor(root: Element | null, margin: string): Watch {
	let byRoot = watches.get(margin);
	if (!byRoot) watches.set(margin, (byRoot = new Map()));
	let watch = byRoot.get(root);
	if (watch) return watch;
	const callbacks = new Map<Element, Set<() => void>>();
	const observer = new IntersectionObserver(
		(entries) => {
			for (const entry of entries) {
				if (!entry.isIntersecting) continue;
				const waiting = callbacks.get(entry.target);
				if (!waiting) continue;
				callbacks.delete(entry.target);
				observer.unobserve(entry.target);
				for (const callback of waiting) callback();
			}
			if (callbacks.size === 0) drop(root, margin, watch!);
		},
		{ root, rootMargin: margin }
	);
	watch = { observer, callbacks };
	byRoot.set(root, watch);
	return watch;
}

function drop(root: Element | null, margin: string, watch: Watch): void {
	watch.observer.disconnect();
	const byRoot = watches.get(margin);
	if (byRoot?.get(root) !== watch) return;
	byRoot.delete(root);
	if (byRoot.size === 0) watches.delete(margin);
}

/**
 * Runs `callback` once when `element` comes within `margin` (a CSS length such as "400px") of
 * the visible area; the result cancels the watch.
 */
export function whenNear(element: Element, callback: () => void, margin: string = NEAR_MARGIN): () => void {
	if (typeof IntersectionObserver === 'undefined') {
		callback();
		return () => {};
	}
	const root = scrollingRoot(element);
	const watch = watchFor(root, margin);
	let waiting = watch.callbacks.get(element);
	if (!waiting) {
		watch.callbacks.set(element, (waiting = new Set()));
		watch.observer.observe(element);
	}
	const own = () => callback();
	waiting.add(own);
	return () => {
		const set = watch.callbacks.get(element);
		if (!set?.delete(own) || set.size > 0) return;
		watch.callbacks.delete(element);
		watch.observer.unobserve(element);
		if (watch.callbacks.size === 0) drop(root, margin, watch);
	};
}
