// What merging reads of the sources: whether the current source is "all" and whether a media
// server is enabled. The media-server sources set it; until then nothing merges.
import { derived, writable } from 'svelte/store';
import { settingsStore } from '$lib/stores/settings';

export interface MergeSources {
	sourceAll: boolean;
	serverEnabled: boolean;
}

export const INERT_SOURCES: MergeSources = Object.freeze({ sourceAll: false, serverEnabled: false });

export const mergeSources = writable<MergeSources>(INERT_SOURCES);

/** The merging and prefer-server flags as `mergeVersions` takes them. */
export const mergeFlags = derived([mergeSources, settingsStore], ([$sources, $settings]) => ({
	merging: $sources.sourceAll && $sources.serverEnabled,
	preferServer: ($settings as Record<string, string | undefined>).duplicate_version === 'server'
}));
