// The sidebar's playlist entries: which show, in what order, and what a move changes.
import type { Playlist } from '$lib/stores/playlists';

export const LIKED_KEY = 'liked';
export const RECENT_KEY = 'recent';
export const playlistKey = (id: number) => `playlist:${id}`;

/** The playlist id of a "playlist:" key, else null. */
export function playlistIdOf(key: string): number | null {
	if (!key.startsWith('playlist:')) return null;
	const id = Number(key.slice(9));
	return Number.isFinite(id) ? id : null;
}

export interface SidebarEntrySettings {
	show_favorites?: string;
	show_liked_in_playlists?: string;
	show_recent_in_playlists?: string;
}

type Entry = Pick<Playlist, 'id' | 'pinned' | 'is_mix'>;

/** The pinned non-mix playlists in store order. */
export const pinnedPlaylists = <T extends Entry>(list: readonly T[]): T[] => list.filter((p) => p.pinned && !p.is_mix);

/** The entry keys before ordering: pinned playlists in store order, then liked and recent when shown. */
export function sidebarEntryKeys(list: readonly Entry[], settings: SidebarEntrySettings): string[] {
	const keys = pinnedPlaylists(list).map((p) => playlistKey(p.id));
	if (settings.show_favorites !== 'false' && settings.show_liked_in_playlists !== 'false') keys.push(LIKED_KEY);
	if (settings.show_recent_in_playlists !== 'false') keys.push(RECENT_KEY);
	return keys;
}

/** The stored order as a list of keys; anything unreadable is empty. */
export function parseSidebarOrder(text: string | null | undefined): string[] {
	try {
		const value = JSON.parse(text ?? '[]');
		return Array.isArray(value) ? value.map(String) : [];
	} catch {
		return [];
	}
}

/** The keys by their place in the stored order; keys not in it come after, in their own order. */
export function orderSidebarEntries(keys: readonly string[], orderText: string | null | undefined): string[] {
	const order = parseSidebarOrder(orderText);
	const place = (key: string, i: number) => {
		const at = order.indexOf(key);
		return at < 0 ? 1000 + i : at;
	};
	return keys
		.map((key, i) => ({ key, place: place(key, i) }))
		.sort((a, b) => a.place - b.place)
		.map((e) => e.key);
}

/** The list with the entry at `from` moved to `to`. */
export function moveSidebarEntry(keys: readonly string[], from: number, to: number): string[] {
	const out = [...keys];
	if (from < 0 || from >= out.length || to < 0 || to >= out.length) return out;
	const [moved] = out.splice(from, 1);
	out.splice(to, 0, moved);
	return out;
}

/** The ids of the "playlist:" entries in order. */
export function entryPlaylistIds(keys: readonly string[]): number[] {
	return keys.flatMap((k) => {
		const id = playlistIdOf(k);
		return id === null ? [] : [id];
	});
}

/**
 * The ids to send to `reorder` after a move: those of the "playlist:" entries in their new order
 * when it differs from the store's order of the pinned non-mix playlists, else null.
 */
export function playlistReorderAfterMove(keys: readonly string[], list: readonly Entry[]): number[] | null {
	const now = entryPlaylistIds(keys);
	const shown = new Set(now);
	const store = pinnedPlaylists(list)
		.map((p) => p.id)
		.filter((id) => shown.has(id));
	const same = now.length === store.length && now.every((id, i) => id === store[i]);
	return same ? null : now;
}
