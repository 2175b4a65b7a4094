// What the application frame hosts but does not own: components and hooks of other parts of
// the interface, registered by them once they exist. An empty slot shows nothing, and a control
// whose hook is absent is not offered.
import { get, writable, type Writable } from 'svelte/store';
import type { Component } from 'svelte';

// Slot components take no props; they read their own stores.
// eslint-disable-next-line @typescript-eslint/no-explicit-any
type SlotComponent = Component<any>;

export interface FrameSlots {
	/** The player bar; its status line carries the task tray. */
	playerBar?: SlotComponent;
	/** Layers over the page, in drawing order. */
	ampPanel?: SlotComponent;
	queuePanel?: SlotComponent;
	selectionBar?: SlotComponent;
	updaterBanner?: SlotComponent;
	supportPrompt?: SlotComponent;
	batchPanel?: SlotComponent;
	/** The library tab strip above the page. */
	libraryTabStrip?: SlotComponent;
	/** Sidebar head: the source switcher and the library row (picker, or the create button). */
	sourceSwitcher?: SlotComponent;
	libraryRow?: SlotComponent;
	/** Sidebar sections: the playlist entries, the pinned podcasts, the pins. */
	playlistEntries?: SlotComponent;
	pinnedPodcasts?: SlotComponent;
	pinsSection?: SlotComponent;
	/** Top bar: the sleep-timer and news buttons. */
	sleepTimerButton?: SlotComponent;
	whatsNewButton?: SlotComponent;
	/** Dialogs opened from the sidebar in the dialog host. */
	smartPlaylistEditor?: SlotComponent;
	playlistForm?: SlotComponent;
	libraryFolders?: SlotComponent;
	/** The add-server dialog; empty, adding a server is not offered. */
	serverAddDialog?: SlotComponent;
}

export const frameSlots = writable<FrameSlots>({});

/** Sets one entry of `store`; the result clears it again if it still holds `value`. */
function setEntry<T extends object, K extends keyof T>(store: Writable<T>, name: K, value: NonNullable<T[K]>): () => void {
	store.update((s) => ({ ...s, [name]: value }));
	return () => {
		if (get(store)[name] === value) store.update((s) => ({ ...s, [name]: undefined }));
	};
}

/** Fills one slot; the result empties it again if it still holds `component`. */
export function fillSlot<K extends keyof FrameSlots>(name: K, component: NonNullable<FrameSlots[K]>): () => void {
	return setEntry(frameSlots, name, component);
}

/** One track of a quick-search answer, for the player. */
export interface SearchTrack {
	id: string;
	title: string;
	subtitle: string | null;
	path: string;
	thumbnail_path: string | null;
	library_id: number | null;
}

export interface FrameHooks {
	/** Plays `track` with `context` (every track result that has a path) as its list. */
	playSearchTrack?: (track: SearchTrack, context: SearchTrack[]) => unknown;
	/** Enters the mini player. */
	enterMiniPlayer?: () => unknown;
	/** The open row: one opened file goes into the queue, or opened files replace it. */
	queueOpenedFile?: (file: unknown) => unknown;
	replaceQueueWithFiles?: (files: unknown[]) => unknown;
	/** The playlists follow a new sidebar order of their "playlist:" entries (ids in order). */
	reorderPlaylists?: (ids: number[]) => unknown;
	/** At mount of the sidebar: the liked list refreshes, the playlist store starts. */
	sidebarMounted?: () => unknown;
	/** Podcasts or radios are on for this profile: their store loads if it has not yet. */
	loadOnline?: (kind: 'podcasts' | 'radios', profilId: number) => unknown;
	/** Podcasts or radios were changed elsewhere (an import, a settings page): their store reads them again. */
	reloadOnline?: (kind: 'podcasts' | 'radios', profilId: number) => unknown;
	/** After a rescan (from the footer, of a relocated library): caches cleared, library content and list refreshed. */
	afterRescan?: () => unknown;
}

export const frameHooks = writable<FrameHooks>({});

/** Sets one hook; the result removes it again if it is still `fn`. */
export function setFrameHook<K extends keyof FrameHooks>(name: K, fn: NonNullable<FrameHooks[K]>): () => void {
	return setEntry(frameHooks, name, fn);
}

/** The selected library as the frame reads it. */
export interface FrameLibrary {
	id: number;
	name: string;
	/** The media-server account of a mirrored library, else null. */
	serverId: number | null;
}

export interface FrameLibraryState {
	/** The library list has loaded (the library row waits for it). */
	loaded: boolean;
	/** Libraries of the current source. */
	count: number;
	selected: FrameLibrary | null;
	/** The current source is one media server (not this computer, not all sources). */
	singleServerSource: boolean;
}

/** Set by the library store; until then no library is known. */
export const frameLibrary = writable<FrameLibraryState>({ loaded: false, count: 0, selected: null, singleServerSource: false });

/** One playlist entry of the sidebar, in sidebar order: "playlist:" + id, "liked" or "recent". */
export interface SidebarEntry {
	key: string;
	title: string;
}

/** The playlist entries as the playlists part shows them; the organise mode moves them. */
export const sidebarPlaylistEntries = writable<SidebarEntry[]>([]);
