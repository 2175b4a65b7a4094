// Which pages below a library are its lists and which are details (the head hides on those).
const LISTS = new Set(['albums', 'tracks', 'artists', 'genres', 'years', 'mixes', 'folders']);
const WITH_DETAILS = new Set(['albums', 'artists', 'tracks', 'years', 'genres']);

const parts = (pathname: string) => pathname.split('/').filter(Boolean);

/** The library path followed by one list section and nothing after. */
export function isListPath(pathname: string): boolean {
	const p = parts(pathname);
	return p.length === 3 && p[0] === 'library' && LISTS.has(p[2]);
}

/** The tag editor, or one album, artist, track or decade of a library. */
export function isDetailPath(pathname: string): boolean {
	if (pathname.endsWith('/tags')) return true;
	const p = parts(pathname);
	return p.length === 4 && p[0] === 'library' && WITH_DETAILS.has(p[2]);
}
