// The rows and cards of a whole settings page, so it can tell when the search hides them all.
import { getContext, setContext } from 'svelte';
import { SvelteMap } from 'svelte/reactivity';
import type { GroupItems } from './group-context';

const KEY = Symbol('settings-page');

export interface PageItems extends GroupItems {
	/** How many items take part in the search. */
	readonly total: number;
	/** How many of them the search leaves shown. */
	readonly shown: number;
}

/** Gives the components below a page-wide count of shown rows and cards. */
export function providePageItems(): PageItems {
	const items = new SvelteMap<object, boolean>();
	const page: PageItems = {
		report: (id, shown) => items.set(id, shown),
		forget: (id) => items.delete(id),
		get total() {
			return items.size;
		},
		get shown() {
			let n = 0;
			for (const on of items.values()) if (on) n++;
			return n;
		}
	};
	return setContext(KEY, page);
}

export const pageItems = (): PageItems | undefined => getContext<PageItems | undefined>(KEY);
