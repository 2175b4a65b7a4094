// What lies behind the lyrics: the track's cover, else a gradient of the path.

/** The six colour pairs a path's gradient is chosen from. */
export const GRADIENTS = [
	['#10b981', '#06b6d4'],
	['#8b5cf6', '#d946ef'],
	['#f43f5e', '#ef4444'],
	['#f59e0b', '#ef4444'],
	['#3b82f6', '#a855f7'],
	['#10b981', '#84cc16']
] as const;
const NO_PATH = ['#10b981', '#3b82f6'] as const;

/** The gradient pair of a path: the sum of its character codes modulo 6. */
export function gradientOf(path: string | null | undefined): readonly [string, string] {
	if (!path) return NO_PATH;
	let sum = 0;
	for (let i = 0; i < path.length; i++) sum += path.charCodeAt(i);
	return GRADIENTS[sum % GRADIENTS.length];
}

export type LyricsBackdrop = { kind: 'blurred'; path: string } | { kind: 'image'; path: string } | { kind: 'gradient'; colours: readonly [string, string] };

/**
 * A local cover path blurred; a cover address as its 2x image; else the file's first picture;
 * else the path's gradient.
 */
export function lyricsBackdrop(cover: string | null | undefined, picture: string | null | undefined, path: string | null | undefined, emptyCover: string): LyricsBackdrop {
	if (cover && cover !== emptyCover && !cover.startsWith('data:')) {
		if (/^[a-z][a-z0-9+.-]*:\/\//i.test(cover)) return { kind: 'image', path: cover };
		return { kind: 'blurred', path: cover };
	}
	if (picture) return { kind: 'image', path: picture };
	return { kind: 'gradient', colours: gradientOf(path) };
}
