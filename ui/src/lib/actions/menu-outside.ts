// Closes an open menu on Escape and on a click or a right click outside it. A click outside
// still reaches what it was aimed at (a row, a link, another row's menu button), except on the
// button that opened the menu: that click only closes it, so the button toggles its menu.
// Only the menu opened last answers Escape, and it gives the focus back to its button.

const OPENERS = 'button, [role="button"], a[href]';

// The element the click being handled was pressed on: a left button press, or Enter or Space
// on a focused one. A menu opened by that click takes it as its button; once the click has
// gone through the page, it is forgotten.
let lastPress: Element | null = null;
let tracking = false;

function trackPresses(): void {
	if (tracking) return;
	tracking = true;
	window.addEventListener('pointerdown', (e) => (lastPress = e.button === 0 && e.target instanceof Element ? e.target : null), true);
	window.addEventListener('keydown', (e) => (lastPress = (e.key === 'Enter' || e.key === ' ') && e.target instanceof Element ? e.target : null), true);
	window.addEventListener('click', () => (lastPress = null));
}
if (typeof window !== 'undefined') trackPresses();

const open: symbol[] = [];

/**
 * Watches `menu` (the element holding the menu and nothing of the page) from now on; `close`
 * runs once per closing gesture. The result stops the watch.
 */
export function watchMenuOutside(menu: HTMLElement, close: () => void): () => void {
	trackPresses();
	const opener = lastPress?.closest(OPENERS) ?? null;
	lastPress = null;
	const me = Symbol('menu');
	open.push(me);

	const inside = (target: EventTarget | null) => target instanceof Node && menu.contains(target);
	const onClick = (e: MouseEvent) => {
		if (inside(e.target)) return;
		if (opener && e.target instanceof Node && opener.contains(e.target)) {
			e.stopPropagation();
			e.preventDefault();
		}
		close();
	};
	const onMenu = (e: MouseEvent) => {
		if (!inside(e.target)) close();
	};
	const onKey = (e: KeyboardEvent) => {
		if (e.key !== 'Escape' || open[open.length - 1] !== me) return;
		e.stopPropagation();
		e.preventDefault();
		close();
		if (opener instanceof HTMLElement && opener.isConnected) opener.focus({ preventScroll: true });
	};
	window.addEventListener('click', onClick, true);
	window.addEventListener('contextmenu', onMenu, true);
	window.addEventListener('keydown', onKey, true);
	return () => {
		const at = open.indexOf(me);
		if (at >= 0) open.splice(at, 1);
		window.removeEventListener('click', onClick, true);
		window.removeEventListener('contextmenu', onMenu, true);
		window.removeEventListener('keydown', onKey, true);
	};
}

/** The action form: `use:menuOutside={close}` on the menu's layer. */
export function menuOutside(node: HTMLElement, close: () => void) {
	let current = close;
	const stop = watchMenuOutside(node, () => current());
	return {
		update(next: () => void) {
			current = next;
		},
		destroy: stop
	};
}
