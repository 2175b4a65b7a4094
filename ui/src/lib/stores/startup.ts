import { writable } from 'svelte/store';

/**
 * True once the start-up has reached the point where the frame and the page are shown and
 * the splash leaves. Set when the settings have loaded (or failed to).
 */
export const interfaceReady = writable(false);
