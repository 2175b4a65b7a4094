// In WebKitGTK an element that ran a scripted animation (Svelte's transitions play through
// element.animate, and keep its end with fill "forwards") is never collected once it leaves the
// document: its finished animation holds it, and with it the whole tree it was taken out with (a
// dialog, a toast, a page). Each animation started here is watched from its end: once its element
// is out of the document, the animation is cancelled, which lets the element go. Nothing shown
// changes, as the element is no longer shown.

// Cancelled, the animation also lets go of its effect (and with it the element) and of its handlers,
// in case the engine keeps the animation itself a while longer.
function letGo(animation: Animation): void {
	animation.cancel();
	animation.onfinish = null;
	animation.effect = null;
}

interface Watched {
	element: Element;
	animation: Animation;
}

/** Watches every animation started through `proto.animate`; the result stops and restores it. */
export function releaseFinishedAnimations(doc: Document = document, proto: Element = Element.prototype): () => void {
	const original = proto.animate;
	const ended = new Set<Watched>();
	let observer: MutationObserver | null = null;

	const release = () => {
		for (const w of ended) {
			if (w.element.isConnected) continue;
			ended.delete(w);
			letGo(w.animation);
		}
		// Nothing left to wait for: no observer runs on every change of the page.
		if (ended.size === 0 && observer) {
			observer.disconnect();
			observer = null;
		}
	};
	const watch = (w: Watched) => {
		ended.add(w);
		release();
		if (ended.size > 0 && !observer) {
			observer = new MutationObserver(release);
			observer.observe(doc.documentElement, { childList: true, subtree: true });
		}
	};

	proto.animate = function (this: Element, ...args: Parameters<Element['animate']>): Animation {
		const animation = original.apply(this, args);
		const element = this;
		// After the animation's own handlers, which may take the element out.
		animation.addEventListener('finish', () => queueMicrotask(() => animation.playState === 'finished' && watch({ element, animation })));
		return animation;
	};
	return () => {
		proto.animate = original;
		observer?.disconnect();
		observer = null;
		ended.clear();
	};
}
