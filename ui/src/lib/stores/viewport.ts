// The window's width classes: narrow below 768 CSS pixels, small below 640.
import { readable } from 'svelte/store';

export interface WidthClass {
	narrow: boolean;
	small: boolean;
}

const classOf = (width: number): WidthClass => ({ narrow: width < 768, small: width < 640 });

export const widthClass = readable<WidthClass>(classOf(typeof window === 'undefined' ? 1280 : window.innerWidth), (set) => {
	if (typeof window === 'undefined') return;
	const follow = () => set(classOf(window.innerWidth));
	follow();
	window.addEventListener('resize', follow);
	return () => window.removeEventListener('resize', follow);
});
