// Where a file sits in the libraries, asked once per path and kept until the libraries change
// under it (a rescan, an import of files, the end of an import).
import { invoke } from '$lib/bridge';

export interface TrackLocation {
	path: string;
	library_id: number;
	library_track_id: string;
	artist_id: string | null;
	library_album_id: string | null;
}

// null: asked, and the file has no location.
const known = new Map<string, TrackLocation | null>();

/** The locations of `paths` (null for a file no library holds); unknown paths are asked in one call. */
export async function trackLocations(paths: readonly string[]): Promise<Map<string, TrackLocation | null>> {
	const missing = [...new Set(paths)].filter((p) => !known.has(p));
	if (missing.length > 0) {
		try {
			const answer = await invoke<TrackLocation[]>('get_track_locations', { paths: missing });
			for (const location of Array.isArray(answer) ? answer : []) {
				if (location && typeof location.path === 'string') known.set(location.path, location);
			}
			for (const p of missing) if (!known.has(p)) known.set(p, null);
		} catch (e) {
			console.error('[pistes] emplacements :', e);
		}
	}
	return new Map(paths.map((p) => [p, known.get(p) ?? null]));
}

export async function trackLocation(path: string): Promise<TrackLocation | null> {
	return (await trackLocations([path])).get(path) ?? null;
}

/** Forgets every location. */
export function clearTrackLocations(): void {
	known.clear();
}

export interface TrackRoutes {
	track: string;
	artist: string | null;
	album: string | null;
}

export function trackRoutes(location: TrackLocation): TrackRoutes {
	const base = `/library/${location.library_id}`;
	return {
		track: `${base}/tracks/${location.library_track_id}`,
		artist: location.artist_id ? `${base}/artists/${location.artist_id}` : null,
		album: location.library_album_id ? `${base}/albums/${location.library_album_id}` : null
	};
}

/** The albums of one year in a library. */
export const yearRoute = (libraryId: number, year: string | number) => `/library/${libraryId}/albums?annee=${year}`;
