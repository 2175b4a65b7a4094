// Cover paths as URLs: stored files through the shell's asset scheme (the sized variants are
// looked up in thumbnails.ts). A stored path holds a "full" folder; the same path with a size
// name in its place names that size's variant.
import { fileUrl } from '$lib/bridge';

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
