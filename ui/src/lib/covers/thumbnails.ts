// The thumbnail lookup and the URL to show a cover at a size: one pending or settled URL per requested variant path, the least
// recently used dropped first beyond 2,000. An answer that names another file (the variant is
// not made yet) is not kept, so the next request asks again.
import { invoke } from '$lib/bridge';
import { coverFileUrl, isShownAsIs, sizedPath, type CoverSize } from './url';

export const THUMBNAIL_CACHE_LIMIT = 2000;

const cache = new Map<string, Promise<string>>();

function forget(path: string, entry: Promise<string>) {
	if (cache.get(path) === entry) cache.delete(path);
}

/** The URL of the variant at `sized`, or of `fallback` when the backend fails. */
export function thumbnailUrl(sized: string, fallback: string): Promise<string> {
	const hit = cache.get(sized);
	if (hit) {
		cache.delete(sized);
		cache.set(sized, hit);
		return hit;
	}
	if (cache.size >= THUMBNAIL_CACHE_LIMIT) cache.delete(cache.keys().next().value!);
	const entry: Promise<string> = invoke<string>('resolve_cover_thumbnail', { path: sized }).then(
		(answer) => {
			if (typeof answer !== 'string' || answer === '') throw 'no path';
			if (answer !== sized) forget(sized, entry);
			return coverFileUrl(answer);
		}
	).catch(() => {
		forget(sized, entry);
		return coverFileUrl(fallback);
	});
	cache.set(sized, entry);
	return entry;
}

/** Requested paths held, least recently used first. */
export function thumbnailCacheKeys(): string[] {
	return [...cache.keys()];
}

/**
 * The icon of a new-track notification: the answered path of the cover's 2x variant, or nothing
 * for no cover, the neutral disc, a web or data URL, or a failure.
 */
export async function notificationIcon(cover: string | null | undefined): Promise<string | null> {
	if (!cover || cover === '/images/no-cd.png' || cover.startsWith('http') || cover.startsWith('data:')) return null;
	try {
		const answer = await invoke<string>('resolve_cover_thumbnail', { path: sizedPath(cover, '2x') });
		return typeof answer === 'string' && answer !== '' ? answer : null;
	} catch {
		return null;
	}
}

/**
 * The URL to show `path` at `size`: nothing for an empty path; a variant is looked up (and made)
 * by the backend, the requested path being the fallback.
 */
export async function coverUrl(path: string | null | undefined, size: CoverSize = 'full'): Promise<string | null> {
	if (!path) return null;
	if (path.startsWith('/images/')) return path;
	const sized = sizedPath(path, size);
	if (isShownAsIs(sized)) return sized;
	if (size === 'full') return coverFileUrl(sized);
	return thumbnailUrl(sized, path);
}
