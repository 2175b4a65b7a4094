// A list that drops from a sidebar button: below it, or to its right when the sidebar is
// collapsed; closed by Escape or a click outside, listened to 50 ms after opening so that the
// opening click does not close it.

export interface ListPlace {
	top: number;
	left: number;
	width: number;
}

/** Below `button` at least `width` wide, or `collapsedWidth` wide to its right. */
export function dropdownPlace(button: DOMRect, collapsed: boolean, width: number, collapsedWidth = width): ListPlace {
	return collapsed
		? { top: button.top, left: button.right + 6, width: collapsedWidth }
		: { top: button.bottom + 6, left: button.left, width: Math.max(button.width, width) };
}

/**
 * Calls `outside` on a click whose target `inside` does not claim, and `escape` on Escape;
 * the result stops listening.
 */
export function watchDismiss(inside: (target: Node) => boolean, outside: () => void, escape: () => void): () => void {
	let armed = false;
	const timer = setTimeout(() => (armed = true), 50);
	const click = (e: MouseEvent) => {
		const target = e.target as Node | null;
		if (armed && !(target && inside(target))) outside();
	};
	const key = (e: KeyboardEvent) => {
		if (e.key === 'Escape') escape();
	};
	document.addEventListener('click', click, true);
	window.addEventListener('keydown', key);
	return () => {
		clearTimeout(timer);
		document.removeEventListener('click', click, true);
		window.removeEventListener('keydown', key);
	};
}
