// Keeps clicks and double-clicks on an element from the elements around it (a row that plays
// or opens on click) and hands the clicks to `onclick`. Native listeners: Svelte delegates its
// `onclick` handlers to the root, where the row's own listeners have already run.
export function ownClicks(node: HTMLElement, onclick?: (event: MouseEvent) => void) {
	let handler = onclick;
	const click = (event: MouseEvent) => {
		event.stopPropagation();
		handler?.(event);
	};
	const dblclick = (event: MouseEvent) => event.stopPropagation();
	node.addEventListener('click', click);
	node.addEventListener('dblclick', dblclick);
	return {
		update(next?: (event: MouseEvent) => void) {
			handler = next;
		},
		destroy() {
			node.removeEventListener('click', click);
			node.removeEventListener('dblclick', dblclick);
		}
	};
}
