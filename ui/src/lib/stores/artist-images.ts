// Portraits fetched while the program runs ("artist-image-ready"): every artist card, row and
// page shows the path from here first, else the record's own thumbnail.
import { writable } from 'svelte/store';
import { errorText, listen, type Unlisten } from '$lib/bridge';

export interface ArtistImageReady {
	artist_id: string;
	image_url: string;
}

export type ArtistImages = ReadonlyMap<string, string>;

function createArtistImageReadyStore() {
	const images = writable<ArtistImages>(new Map());
	let release: Unlisten | null = null;
	let listening = false;

	const record = (p: Partial<ArtistImageReady> | null | undefined) => {
		const id = p?.artist_id;
		const url = p?.image_url;
		if (typeof id !== 'string' || id === '' || typeof url !== 'string' || url === '') return;
		images.update((m) => new Map(m).set(id, url));
	};

	return {
		subscribe: images.subscribe,
		record,
		/** Listens from start-up to teardown. */
		async init(): Promise<void> {
			if (listening) return;
			listening = true;
			try {
				const unlisten = await listen<ArtistImageReady>('artist-image-ready', (m) => record(m.payload));
				if (listening) release = unlisten;
				else unlisten();
			} catch (e) {
				listening = false;
				console.error('[artiste] écoute de artist-image-ready impossible :', errorText(e));
			}
		},
		destroy(): void {
			listening = false;
			release?.();
			release = null;
		}
	};
}

export const artistImageReadyStore = createArtistImageReadyStore();

/** The portrait to show: the fetched one, else the record's thumbnail, else null. */
export function portraitOf(images: ArtistImages, artist: { id: string; thumbnail_path?: string | null } | null | undefined): string | null {
	if (!artist) return null;
	return images.get(artist.id) ?? (artist.thumbnail_path ? artist.thumbnail_path : null);
}
