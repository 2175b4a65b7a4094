// Closes a popover on a click outside `root`; listening starts 50 ms after opening so the
// opening click does not close it.
export function closeOnOutsideClick(root: () => HTMLElement | undefined, close: () => void): () => void {
	const click = (e: MouseEvent) => {
		const el = root();
		if (el && !el.contains(e.target as Node)) close();
	};
	const timer = setTimeout(() => document.addEventListener('click', click, true), 50);
	return () => {
		clearTimeout(timer);
		document.removeEventListener('click', click, true);
	};
}
