// Blurred covers made by the backend, one pending or settled URL per (path, saturation, blur),
// the oldest inserted dropped first beyond 500; a failure is forgotten so the next request retries.
import { invoke } from '$lib/bridge';
import { coverFileUrl, isShownAsIs } from './url';

export const BLUR_CACHE_LIMIT = 500;

const cache = new Map<string, Promise<string | null>>();

/** The URL of the blurred copy of `path`, or nothing (no local cover, or a failure). */
export function blurredCoverUrl(path: string | null | undefined, saturation = 1, blur = 4): Promise<string | null> {
	if (!path || isShownAsIs(path)) return Promise.resolve(null);
	const key = `${path}|${saturation}|${blur}`;
	const hit = cache.get(key);
	if (hit) return hit;
	if (cache.size >= BLUR_CACHE_LIMIT) cache.delete(cache.keys().next().value!);
	const entry: Promise<string | null> = invoke<string>('resolve_blurred_cover', { path, saturation, flou: blur })
		.then((answer) => {
			if (typeof answer !== 'string' || answer === '') throw 'no path';
			return coverFileUrl(answer);
		})
		.catch(() => {
			if (cache.get(key) === entry) cache.delete(key);
			return null;
		});
	cache.set(key, entry);
	return entry;
}

/** Keys held, oldest first. */
export function blurCacheKeys(): string[] {
	return [...cache.keys()];
}
