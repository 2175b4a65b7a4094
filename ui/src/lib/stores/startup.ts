import { derived } from 'svelte/store';
import { profilSelector } from './profiles';

/**
 * True once the profiles have loaded (or failed to), after the settings: from then on the frame
 * and the page are shown and the splash leaves.
 */
export const interfaceReady = derived(profilSelector, (state) => state.initialized);
