// How the rows and cards of a settings group tell it whether the search leaves them shown.
import { getContext, setContext } from 'svelte';

export interface GroupItems {
	/** Records whether the item `id` is shown. */
	report(id: object, shown: boolean): void;
	/** Drops an item that is gone. */
	forget(id: object): void;
}

const KEY = Symbol('settings-group');

export const provideGroupItems = (items: GroupItems): GroupItems => setContext(KEY, items);
export const groupItems = (): GroupItems | undefined => getContext<GroupItems | undefined>(KEY);
