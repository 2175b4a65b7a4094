// Results found both on this computer and on a media server fold into one result with a
// version per side.
import type { SearchResult } from '$lib/frame/quick-search';

export interface Version {
	result: SearchResult;
	/** The version lives on a media server. */
	remote: boolean;
}

/** A result with its versions; its own fields are those of the first version. */
export type MergedResult = SearchResult & { versions: Version[] };

/** What merging needs to know of a library. */
export interface LibraryOrigin {
	id: number;
	server_id: number | null;
}

/** Canonical decomposition without combining marks, lower case, white space runs as one space. */
export function normalise(text: string | null | undefined): string {
	return (text ?? '')
		.normalize('NFD')
		.replace(/\p{M}/gu, '')
		.toLowerCase()
		.replace(/\s+/gu, ' ')
		.trim();
}

/** The key results share when they are versions of one another. */
export function mergeKey(result: SearchResult): string {
	const parts = [result.result_type, normalise(result.title)];
	if (result.result_type !== 'artist') parts.push(normalise(result.subtitle));
	return parts.join('|');
}

export function isRemote(result: SearchResult, libraries: readonly LibraryOrigin[]): boolean {
	if (result.path?.startsWith('remote://')) return true;
	if (result.library_id === null || result.library_id === undefined) return false;
	const library = libraries.find((l) => l.id === result.library_id);
	return library?.server_id !== null && library?.server_id !== undefined;
}

const withVersions = (versions: Version[]): MergedResult => ({ ...versions[0].result, versions });

/**
 * Folds the results: without `merging` each stands alone; with it, results of one key become
 * one, holding the first local and the first remote version found, the side `preferServer`
 * asks for first.
 */
export function mergeVersions(
	results: readonly SearchResult[],
	libraries: readonly LibraryOrigin[],
	merging: boolean,
	preferServer: boolean
): MergedResult[] {
	if (!merging) return results.map((result) => withVersions([{ result, remote: isRemote(result, libraries) }]));
	const groups = new Map<string, Version[]>();
	for (const result of results) {
		const key = mergeKey(result);
		const remote = isRemote(result, libraries);
		const group = groups.get(key);
		if (!group) groups.set(key, [{ result, remote }]);
		else if (!group.some((v) => v.remote === remote)) group.push({ result, remote });
	}
	return Array.from(groups.values(), (versions) =>
		withVersions([...versions.filter((v) => v.remote === preferServer), ...versions.filter((v) => v.remote !== preferServer)])
	);
}
