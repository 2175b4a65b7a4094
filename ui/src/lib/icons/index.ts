// Icons come from the sets compiled into the interface, never from a network service.
// Names are "set:name", as stored in the database for playlists.
import { addCollection } from '@iconify/svelte/dist/OfflineIcon.svelte';
import collections from 'virtual:kv-icons';

export { default as Icon } from './Icon.svelte';

let registered = false;

/** Registers the compiled-in icon sets once. */
export function registerIcons(): void {
	if (registered) return;
	registered = true;
	for (const collection of collections) addCollection(collection);
}
