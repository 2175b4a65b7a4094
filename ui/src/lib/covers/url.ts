// Cover paths as URLs: stored files through the shell's asset scheme, smaller variants through
// the thumbnail lookup. A stored path holds a "full" folder; the same path with a size name in
// its place names that size's variant.
import { fileUrl } from '$lib/bridge';
import { thumbnailUrl } from './thumbnails';

export type CoverSize = '1x' | '2x' | 'full';

const FULL_SEGMENT = /[\\/]full[\\/]/;
const AS_IS = /^(http|data:|blob:)/;

/** The asset URL of a local file, its slashes kept readable (the shell takes both forms). */
export function coverFileUrl(path: string): string {
	return fileUrl(path).replaceAll('%2F', '/');
}

/** The path of the `size` variant: the first "full" folder and its separators become "/size/". */
export function sizedPath(path: string, size: CoverSize): string {
	return path.replace(FULL_SEGMENT, `/${size}/`);
}

/** Web, data and blob URLs and the interface's own pictures are shown as they are. */
export function isShownAsIs(path: string): boolean {
	return AS_IS.test(path) || path.startsWith('/images/');
}

/**
 * The URL to show `path` at `size`: nothing for an empty path; a variant is looked up (and made)
 * by the backend, the requested path being the fallback.
 */
export async function coverUrl(path: string | null | undefined, size: CoverSize = 'full'): Promise<string | null> {
	if (!path) return null;
	if (path.startsWith('/images/')) return path;
	const sized = sizedPath(path, size);
	if (AS_IS.test(sized)) return sized;
	if (size === 'full') return coverFileUrl(sized);
	return thumbnailUrl(sized, path);
}
