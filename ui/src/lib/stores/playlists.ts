// The profile's playlists, shared by every screen, and what is derived from them.
//
// playlistStore: { playlists: Playlist[] } in the backend's order (position, then id descending)
//   init(): Promise<void>                      loads the list (logs and keeps it on failure)
//   refresh(): Promise<void>                   the same fetch, nothing without a profile
//   addPlaylist(profilId, name, description, color?, icon?, serverId?, sourceId?): Promise<Playlist>
//   updatePlaylist(id, name, description, color, icon): Promise<Playlist>
//   reorder(ids: number[]): Promise<void>      at once, rolled back with an error toast on failure
//   setPinned(id, pinned): Promise<void>       error toast on failure
//   removePlaylist(id): Promise<void>
// visiblePlaylists: playlists without mixes; playlistsRangees: classic playlists (store order)
// couverturesPlaylists: cover key ("liked", "recent", "playlist:" + id) → cover paths
// playlistColors, playlistIcons: the palette and the icon list, index 0 the default
import { derived, get, writable, type Readable } from 'svelte/store';
import { invoke, errorText } from '$lib/bridge';
import { likedCount, recentCount } from './liked';
import { t } from './locale';
import { profilSelector } from './profiles';
import { sourceFilter } from './source-filter';
import { toasts } from './toasts';

/** A playlist record as the backend answers it (the fields the interface reads). */
export interface Playlist {
	id: number;
	profil_id?: number;
	name: string;
	description: string | null;
	color: string;
	icon: string;
	track_count: number;
	position: number;
	pinned: boolean;
	is_smart: boolean;
	is_mix: boolean;
	server_id: number | null;
	source_id: number | null;
	created_at: string;
	updated_at: string;
}

export interface PlaylistState {
	playlists: Playlist[];
}

export const playlistColors = [
	'#8b5cf6',
	'#22c55e',
	'#0ea5e9',
	'#f59e0b',
	'#f43f5e',
	'#6366f1',
	'#ec4899',
	'#14b8a6',
	'#f97316',
	'#84cc16'
] as const;

/** Stored identifiers; the label key is "playlist_icons." + the part after the colon. */
export const playlistIcons = [
	'mynaui:music',
	'mynaui:heart',
	'mynaui:star',
	'mynaui:fire',
	'mynaui:moon',
	'mynaui:sun',
	'mynaui:lightning',
	'mynaui:cloud',
	'mynaui:coffee',
	'mynaui:leaf',
	'mynaui:gift',
	'mynaui:headphones'
] as const;

export const DEFAULT_PLAYLIST_COLOR = playlistColors[0];
export const DEFAULT_PLAYLIST_ICON = playlistIcons[0];

/** The dictionary key of an icon's label. */
export const playlistIconLabelKey = (icon: string) => `playlist_icons.${icon.slice(icon.indexOf(':') + 1)}`;

/** The palette index of a colour, 0 when not in the palette. */
export function colorIndex(color: string | null | undefined): number {
	const i = playlistColors.indexOf((color ?? '').toLowerCase() as (typeof playlistColors)[number]);
	return i < 0 ? 0 : i;
}

/** The icon-list index of an icon, 0 when not in the list. */
export function iconIndex(icon: string | null | undefined): number {
	const i = playlistIcons.indexOf((icon ?? '') as (typeof playlistIcons)[number]);
	return i < 0 ? 0 : i;
}

/** The playlists that lists show: mixes are left out (they live on the mixes page). */
export const withoutMixes = (list: readonly Playlist[]): Playlist[] => list.filter((p) => !p.is_mix);

const trimOrNull = (text: string | null | undefined) => {
	const v = (text ?? '').trim();
	return v === '' ? null : v;
};

function errorToast(e: unknown) {
	let title = 'Erreur';
	try {
		title = get(t)('notify.error');
	} catch {
		// texts not loaded: the French title stays
	}
	toasts.push({ type: 'error', title, message: errorText(e) });
}

function createPlaylistStore() {
	const state = writable<PlaylistState>({ playlists: [] });
	const profilId = () => get(profilSelector).profilSelected?.id ?? null;
	const set = (playlists: Playlist[]) => state.set({ playlists });
	const fetchList = (id: number) =>
		invoke<Playlist[] | null>('get_playlists', { profilId: id, sourceId: get(sourceFilter) }).then((l) => (Array.isArray(l) ? l : []));

	return {
		subscribe: state.subscribe,

		async init(): Promise<void> {
			const id = profilId();
			if (id === null) {
				console.log('No profil selected, skip playlist init');
				return;
			}
			try {
				set(await fetchList(id));
			} catch (e) {
				console.error('Failed to load playlists', e);
			}
		},

		async refresh(): Promise<void> {
			const id = profilId();
			if (id === null) return;
			try {
				set(await fetchList(id));
			} catch (e) {
				console.error('Failed to refresh playlists', e);
			}
		},

		async addPlaylist(
			profilId: number,
			name: string,
			description: string | null,
			color: string = DEFAULT_PLAYLIST_COLOR,
			icon: string = DEFAULT_PLAYLIST_ICON,
			serverId: number | null = null,
			sourceId: number | null = null
		): Promise<Playlist> {
			const payload = {
				profil_id: profilId,
				name: name.trim(),
				description: trimOrNull(description),
				color,
				icon,
				server_id: serverId,
				source_id: serverId ?? sourceId ?? get(sourceFilter) ?? 0
			};
			const created = await invoke<Playlist>('create_playlist', { payload });
			state.update((s) => ({ playlists: [...s.playlists, created] }));
			return created;
		},

		async updatePlaylist(id: number, name: string, description: string | null, color: string, icon: string): Promise<Playlist> {
			const payload = { id, name: name.trim(), description: trimOrNull(description), color, icon };
			const updated = await invoke<Playlist>('update_playlist', { payload });
			state.update((s) => ({ playlists: s.playlists.map((p) => (p.id === id ? updated : p)) }));
			return updated;
		},

		/** The given ids first in that order, the rest after in their order; positions follow. */
		async reorder(ids: readonly number[]): Promise<void> {
			const profil = profilId();
			if (profil === null) return;
			const before = get(state).playlists;
			const byId = new Map(before.map((p) => [p.id, p]));
			const wanted = new Set(ids);
			const head = [...new Set(ids)].flatMap((id) => (byId.has(id) ? [byId.get(id)!] : []));
			const next = [...head, ...before.filter((p) => !wanted.has(p.id))].map((p, position) => ({ ...p, position }));
			set(next);
			try {
				await invoke('reorder_playlists', { profilId: profil, ids: next.map((p) => p.id) });
			} catch (e) {
				set(before);
				errorToast(e);
			}
		},

		async setPinned(id: number, pinned: boolean): Promise<void> {
			try {
				await invoke('set_playlist_pinned', { playlistId: id, pinned });
				state.update((s) => ({ playlists: s.playlists.map((p) => (p.id === id ? { ...p, pinned } : p)) }));
			} catch (e) {
				errorToast(e);
			}
		},

		async removePlaylist(id: number): Promise<void> {
			await invoke('delete_playlist', { playlistId: id });
			state.update((s) => ({ playlists: s.playlists.filter((p) => p.id !== id) }));
		}
	};
}

export const playlistStore = createPlaylistStore();
export type PlaylistStore = typeof playlistStore;

/** The playlists lists show (mixes left out), in store order. */
export const visiblePlaylists: Readable<Playlist[]> = derived(playlistStore, (s) => withoutMixes(s.playlists));

/** The classic playlists, in store order: what the add-to-playlist menus offer. */
export const playlistsRangees: Readable<Playlist[]> = derived(playlistStore, (s) => s.playlists.filter((p) => !p.is_smart));

export type PlaylistCovers = Record<string, string[]>;

/** The text whose change fetches the covers again. */
export function coversFingerprint(
	profilId: number | null | undefined,
	playlists: readonly Pick<Playlist, 'id' | 'track_count' | 'updated_at'>[],
	liked: number,
	recent: number,
	source: number | null
): string {
	const list = playlists.map((p) => `${p.id}:${p.track_count}:${p.updated_at}`).join(',');
	return [profilId ?? '', list, liked, recent, source ?? 'all'].join('|');
}

function createCovers(): Readable<PlaylistCovers> {
	let latest = '';
	const covers = writable<PlaylistCovers>({});
	const inputs = derived([profilSelector, playlistStore, likedCount, recentCount, sourceFilter], (v) => v);
	const stopped = derived(inputs, ([profil, store, liked, recent, source], _set: (v: PlaylistCovers) => void) => {
		const profilId = profil.profilSelected?.id ?? null;
		const print = coversFingerprint(profilId, store.playlists, liked, recent, source);
		if (print === latest) return;
		latest = print;
		if (profilId === null) return;
		invoke<{ key: string; covers: string[] }[] | null>('get_sidebar_covers', { profilId, sourceId: source }).then(
			(list) => {
				if (print !== latest) return;
				const next: PlaylistCovers = {};
				for (const item of Array.isArray(list) ? list : []) next[item.key] = Array.isArray(item.covers) ? item.covers : [];
				covers.set(next);
			},
			(e) => console.error('[playlists] couvertures :', e)
		);
	});
	return {
		subscribe(run, invalidate) {
			const stopInputs = stopped.subscribe(() => {});
			const stop = covers.subscribe(run, invalidate);
			return () => {
				stop();
				stopInputs();
			};
		}
	};
}

/** Cover paths by key, fetched again whenever the fingerprint changes; late answers are dropped. */
export const couverturesPlaylists = createCovers();
