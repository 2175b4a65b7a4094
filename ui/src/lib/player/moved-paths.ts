// Files the backend moved on disk (a rename, a restructure, their undo, files followed by a scan,
// a moved library root), as its "paths-moved" event tells them: every place that holds a path
// outside the database follows at once.

export type PathPair = [string, string];

export interface MovedPaths {
	/** One file's old and new path. */
	files: PathPair[];
	/** Every path below the old folder lies below the new one. */
	folders: PathPair[];
}

export const MOVED_PATHS_EVENT = 'paths-moved';

const pairs = (v: unknown): PathPair[] =>
	Array.isArray(v) ? v.filter((p): p is PathPair => Array.isArray(p) && typeof p[0] === 'string' && typeof p[1] === 'string').map((p) => [p[0], p[1]]) : [];

/** The event's payload; anything malformed counts as no move. */
export function readMovedPaths(payload: unknown): MovedPaths {
	const p = (payload ?? {}) as Partial<Record<string, unknown>>;
	return { files: pairs(p.files), folders: pairs(p.folders) };
}

const trimmed = (folder: string) => folder.replace(/(.)\/+$/, '$1');

/**
 * Where `path` is now: the last file pair naming it, else the first folder it lies below; null
 * when it did not move.
 */
export function movedPath(moves: MovedPaths, path: string): string | null {
	for (let i = moves.files.length - 1; i >= 0; i--) if (moves.files[i][0] === path) return moves.files[i][1];
	for (const [from, to] of moves.folders) {
		const root = trimmed(from);
		if (root === '' || root === '/' || !path.startsWith(root + '/')) continue;
		const target = trimmed(to);
		return (target === '/' ? '' : target) + path.slice(root.length);
	}
	return null;
}

/** A path mapper over `moves`, or null when they move nothing. */
export function pathMapper(moves: MovedPaths): ((path: string) => string | null) | null {
	if (moves.files.length === 0 && moves.folders.length === 0) return null;
	return (path) => movedPath(moves, path);
}
