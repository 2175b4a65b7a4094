// The online catalogue the tag dialogs search, kept in local storage.
import { writable } from 'svelte/store';
import { readStorage, writeStorage } from '$lib/storage';

export type MetadataSource = 'deezer' | 'musicbrainz';

export const SOURCE_KEY = 'tags:source';

/** The choices in display order; their labels are names and never translated. */
export const SOURCES: readonly { value: MetadataSource; label: string }[] = [
	{ value: 'musicbrainz', label: 'MusicBrainz' },
	{ value: 'deezer', label: 'Deezer' }
];

/** Any stored value other than "musicbrainz" reads as Deezer. */
export function readSource(stored: string | null): MetadataSource {
	return stored === 'musicbrainz' ? 'musicbrainz' : 'deezer';
}

export function sourceLabel(source: MetadataSource): string {
	return source === 'musicbrainz' ? 'MusicBrainz' : 'Deezer';
}

function createMetadataSource() {
	const store = writable<MetadataSource>(readSource(readStorage(SOURCE_KEY)));
	return {
		subscribe: store.subscribe,
		set(value: MetadataSource) {
			const v = readSource(value);
			store.set(v);
			writeStorage(SOURCE_KEY, v);
		},
		/** Reads the stored choice again (a test or another window may have changed it). */
		reload() {
			store.set(readSource(readStorage(SOURCE_KEY)));
		}
	};
}

export const metadataSource = createMetadataSource();
