// The recently played section: the files it lists and their album groups.
import type { HomeRecent } from './continue';

/**
 * The recent files the section lists: without the loaded path, or, with nothing loaded, without
 * the latest file (the continue block shows it).
 */
export function sectionFiles(recents: readonly HomeRecent[], loadedPath: string | null): HomeRecent[] {
	if (loadedPath) return recents.filter((r) => r.path !== loadedPath);
	return recents.slice(1);
}

export interface RecentGroup {
	key: string;
	album: string;
	artist: string;
	thumbnail: string | null;
	files: HomeRecent[];
	/** The last play of the group's first file. */
	lastPlayedAt: string | null;
}

const fold = (v: unknown) => (typeof v === 'string' ? v.trim().toLowerCase() : '');
const trimmed = (v: unknown) => (typeof v === 'string' ? v.trim() : '');

/** The album key: album and album artist (else artist) lower-cased and trimmed; "piste:" + path without an album. */
export function groupKey(file: HomeRecent): string {
	const album = fold(file.album);
	if (album === '') return `piste:${file.path}`;
	return `${album}\u0000${fold(file.album_artist) || fold(file.artist)}`;
}

/** The files grouped by album, in the order of their first file; each keeps its first thumbnail. */
export function recentGroups(files: readonly HomeRecent[]): RecentGroup[] {
	const groups = new Map<string, RecentGroup>();
	for (const file of files) {
		const key = groupKey(file);
		let group = groups.get(key);
		if (!group) {
			group = {
				key,
				album: trimmed(file.album),
				artist: trimmed(file.album_artist) || trimmed(file.artist),
				thumbnail: null,
				files: [],
				lastPlayedAt: file.last_played_at ?? null
			};
			groups.set(key, group);
		}
		group.thumbnail ??= file.thumbnail_path || null;
		group.files.push(file);
	}
	return [...groups.values()];
}

/** The groups shown as cards: the second to the sixth (the first holds the featured file). */
export const cardGroups = (groups: readonly RecentGroup[]): RecentGroup[] => groups.slice(1, 6);
