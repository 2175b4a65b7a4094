import { writable } from 'svelte/store';

/**
 * The source filter that source-aware commands send as `sourceId`: null for every source, 0 for
 * this computer, else a media-server account id. Null until the media-server sources set it.
 */
export const sourceFilter = writable<number | null>(null);
