// Floating layers (menus, pop-overs) live at the end of the document's body while shown, so no
// scrolling container clips them.
export function portal(node: HTMLElement, target: HTMLElement = document.body) {
	target.appendChild(node);
	return {
		destroy() {
			node.remove();
		}
	};
}
