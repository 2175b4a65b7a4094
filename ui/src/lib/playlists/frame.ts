// The playlist and like stores' pieces of the frame and the library pages: the like and
// add-to-playlist hooks, the sidebar's playlist entries and their hooks, and how the stores
// follow the profile and the source filter.
import { derived, get } from 'svelte/store';
import { fillSlot, setFrameHook, sidebarPlaylistEntries, type FrameSlots } from '$lib/frame/slots';
import { setLibraryHook, type PlaylistTrackRef } from '$lib/library/hooks';
import { libraryStore } from '$lib/stores/library';
import { liked, recent } from '$lib/stores/liked';
import { t } from '$lib/stores/locale';
import { playlistStore } from '$lib/stores/playlists';
import { onProfileSwitch, profilSelector } from '$lib/stores/profiles';
import { settingsStore } from '$lib/stores/settings';
import { sourceFilter } from '$lib/stores/source-filter';
import { addTracksToPlaylist, playlistErrorKey, playlistsForSource, rowsSource } from './add';
import { LIKED_KEY, RECENT_KEY, orderSidebarEntries, playlistIdOf, playlistReorderAfterMove, sidebarEntryKeys } from './sidebar';

/** The components this part puts in the frame's slots (given by whoever installs it). */
export type PlaylistSlots = Partial<Pick<FrameSlots, 'playlistEntries' | 'playlistForm' | 'smartPlaylistEditor'>>;

const report = (what: string) => (e: unknown) => console.error(`[playlists] ${what} :`, e);

/** Words a failure: the foreign-track error reads its dictionary text. */
function wordFailure(text: string): string {
	const key = playlistErrorKey(text);
	return key ? get(t)(key) : text;
}

/** Sets a hook anew at every value of a store, so what reads it derives again. */
function hookFollowing<T>(subscribe: (run: (v: T) => void) => () => void, install: (v: T) => () => void): () => void {
	// Each install replaces the previous hook; only the last removal still has something to clear.
	let remove: (() => void) | null = null;
	const stop = subscribe((v) => (remove = install(v)));
	return () => {
		stop();
		remove?.();
	};
}

/** Runs `fn` at each change of `store` after the first value. */
function onChange<T>(store: { subscribe: (run: (v: T) => void) => () => void }, fn: (value: T, previous: T) => void): () => void {
	let first = true;
	let previous: T;
	return store.subscribe((value) => {
		if (first) {
			first = false;
			previous = value;
			return;
		}
		const was = previous;
		previous = value;
		if (value !== was) fn(value, was);
	});
}

/** Installs the hooks and followers (and the given slot components); the result removes them. */
export function installPlaylistFrame(slots: PlaylistSlots = {}): () => void {
	const selectedId = derived(profilSelector, (s) => s.profilSelected?.id ?? null);
	const entries = derived([playlistStore, settingsStore, t], ([store, settings, tr]) => {
		const keys = orderSidebarEntries(sidebarEntryKeys(store.playlists, settings), settings.sidebar_playlists_order);
		const byId = new Map(store.playlists.map((p) => [p.id, p]));
		return keys.map((key) => {
			if (key === LIKED_KEY) return { key, title: tr('playlist_page.liked_title') };
			if (key === RECENT_KEY) return { key, title: tr('playlist_page.recent_title') };
			return { key, title: byId.get(playlistIdOf(key) ?? -1)?.name ?? '' };
		});
	});

	// The first profile's likes and playlists load once, whichever of the sidebar's mount and the
	// profile follower asks first; the other one takes that load, and later asks load anew.
	let shared: { id: number; done: Promise<unknown> } | null = null;
	const loadLikedAndPlaylists = (): Promise<unknown> => {
		const id = get(selectedId);
		if (id === null) return Promise.resolve();
		if (shared?.id === id) {
			const { done } = shared;
			shared = null;
			return done;
		}
		const done = Promise.all([liked.refresh(), playlistStore.init()]);
		shared = { id, done };
		return done;
	};

	const removals = [
		...Object.entries(slots).flatMap(([name, component]) =>
			component ? [fillSlot(name as keyof PlaylistSlots, component)] : []
		),
		hookFollowing(liked.subscribe, (s) => setLibraryHook('isLiked', (path: string) => s.paths.has(path))),
		setLibraryHook('toggleLike', (path: string) => liked.toggle(path)),
		setLibraryHook('reloadLikedAndRecent', () => Promise.all([liked.refresh(), recent.refreshRecent()])),
		setLibraryHook('refreshRecent', () => recent.refreshRecent()),
		hookFollowing(derived([playlistStore, libraryStore], (v) => v).subscribe, ([store, libs]) =>
			setLibraryHook('playlistOffers', (rows: readonly PlaylistTrackRef[], libraryId: number) => {
				const server = libs.libraries.find((l) => l.id === libraryId)?.server_id ?? null;
				return playlistsForSource(store.playlists, rowsSource(rows, server));
			})
		),
		setLibraryHook('addToPlaylist', (rows: readonly PlaylistTrackRef[], _libraryId: number, playlistId: number) =>
			addTracksToPlaylist(playlistId, rows, { refresh: () => playlistStore.refresh(), word: wordFailure })
		),
		setFrameHook('reorderPlaylists', (ids: number[]) => {
			const keys = ids.map((id) => `playlist:${id}`);
			const order = playlistReorderAfterMove(keys, get(playlistStore).playlists);
			return order ? playlistStore.reorder(order) : undefined;
		}),
		setFrameHook('sidebarMounted', loadLikedAndPlaylists),
		entries.subscribe((list) => sidebarPlaylistEntries.set(list)),
		onProfileSwitch('liked', () => liked.refresh()),
		// Playlists and recent files follow the selected profile; the first profile also loads the likes.
		onChange(selectedId, (id, was) => {
			if (id === null) return;
			if (was === null) void loadLikedAndPlaylists();
			else {
				shared = null;
				playlistStore.init().catch(report('chargement'));
			}
			recent.refreshRecent().catch(report('récents'));
		}),
		onChange(sourceFilter, () => {
			void liked.refresh();
			void playlistStore.refresh();
			recent.refreshRecent().catch(report('récents'));
		})
	];
	return () => {
		for (const remove of removals.reverse()) remove();
		sidebarPlaylistEntries.set([]);
	};
}
