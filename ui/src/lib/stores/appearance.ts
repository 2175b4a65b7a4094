import { writable } from 'svelte/store';

/** True while reduced visual effects are in force. */
export const effetsLegers = writable(false);
