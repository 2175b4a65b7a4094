// Opening a search result: a track plays, an album, artist or composer opens its library page.
import type { SearchResult } from '$lib/frame/quick-search';
import type { MergedResult, Version } from './merge';

/** The library page of an album, artist or composer result; null for tracks and results without a library. */
export function searchResultHref(result: SearchResult): string | null {
	const library = result.library_id;
	if (library === null || library === undefined) return null;
	switch (result.result_type) {
		case 'album':
			return `/library/${library}/albums/${result.id}`;
		case 'artist':
			return `/library/${library}/artists/${result.id}`;
		case 'composer':
			return `/library/${library}/composers/${encodeURIComponent(result.title)}`;
		default:
			return null;
	}
}

export interface Openers {
	/** Plays a track result that has a path. */
	play: (track: SearchResult) => unknown;
	go: (href: string) => unknown;
}

export function openSearchResult(result: SearchResult, openers: Openers): void {
	if (result.result_type === 'track') {
		if (result.path) void openers.play(result);
		return;
	}
	const href = searchResultHref(result);
	if (href !== null) void openers.go(href);
}

/** The track results that can play, as the context of a play. */
export const playableTracks = (tracks: readonly SearchResult[]) => tracks.filter((r) => r.result_type === 'track' && !!r.path);

/** The tracks with `merged` replaced by its chosen `version`, keeping the versions. */
export function tracksWithVersion(tracks: readonly MergedResult[], merged: MergedResult, version: Version): MergedResult[] {
	return tracks.map((r) => (r === merged ? { ...version.result, versions: merged.versions } : r));
}
