// The small cache every library page shares: list keys ("tracks:", "albums:", "artists:") are
// kept, detail keys are bounded to the 40 most recently used. An entry is fresh for 30 s.

export const VIEW_CACHE_FRESH_MS = 30_000;
export const VIEW_CACHE_MAX_DETAILS = 40;

interface Entry {
	data: unknown;
	at: number;
}

/** Lists of a library are kept; everything else (albums' tracks included) is a detail. */
export function isListKey(key: string): boolean {
	if (key.startsWith('album-tracks:')) return false;
	return key.startsWith('tracks:') || key.startsWith('albums:') || key.startsWith('artists:');
}

/** Nothing worth keeping: null, undefined or an empty list. */
const isEmpty = (data: unknown) => data === null || data === undefined || (Array.isArray(data) && data.length === 0);

export function createViewCache() {
	// A Map keeps insertion order: the first key is the least recently used.
	const entries = new Map<string, Entry>();

	const touch = (key: string, entry: Entry) => {
		entries.delete(key);
		entries.set(key, entry);
	};

	function evict() {
		let details = 0;
		for (const key of entries.keys()) if (!isListKey(key)) details++;
		for (const key of [...entries.keys()]) {
			if (details <= VIEW_CACHE_MAX_DETAILS) break;
			if (isListKey(key)) continue;
			entries.delete(key);
			details--;
		}
	}

	function get<T = unknown>(key: string): { data: T; fresh: boolean } | null {
		const entry = entries.get(key);
		if (!entry) return null;
		touch(key, entry);
		return { data: entry.data as T, fresh: Date.now() - entry.at < VIEW_CACHE_FRESH_MS };
	}

	function set(key: string, data: unknown): void {
		touch(key, { data, at: Date.now() });
		evict();
	}

	return {
		get,
		set,
		has: (key: string) => entries.has(key),
		invalidate: (key: string) => void entries.delete(key),
		invalidateByPrefix(prefix: string): void {
			for (const key of [...entries.keys()]) if (key.startsWith(prefix)) entries.delete(key);
		},
		invalidateAll: () => entries.clear(),
		/** Drops every detail key; the lists stay. */
		invalidateDetails(): void {
			for (const key of [...entries.keys()]) if (!isListKey(key)) entries.delete(key);
		},
		size: () => entries.size,

		/**
		 * A cached entry at once (a stale one also reloads in the background, handing a non-empty
		 * result to `onFresh`); without one, the loader's result, stored when not empty.
		 */
		async lire<T>(key: string, loader: () => Promise<T | null>, onFresh?: (data: T) => void): Promise<T | null> {
			const cached = get<T>(key);
			if (cached) {
				if (!cached.fresh) {
					loader().then(
						(data) => {
							if (isEmpty(data)) return;
							set(key, data);
							onFresh?.(data as T);
						},
						(e) => console.error('[cache] rechargement :', key, e)
					);
				}
				return cached.data;
			}
			const data = await loader();
			if (isEmpty(data)) return null;
			set(key, data);
			return data;
		}
	};
}

export type ViewCache = ReturnType<typeof createViewCache>;

export const viewCache = createViewCache();
