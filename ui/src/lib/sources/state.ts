// The program's server and offline stores, bound to the bridge and the other stores, and the
// values derived from them: the current source and the libraries it shows.
import { derived, get, type Readable } from 'svelte/store';
import { invoke, listen } from '$lib/bridge';
import { libraryStore, type Library } from '$lib/stores/library';
import { liked, recent } from '$lib/stores/liked';
import { t } from '$lib/stores/locale';
import { player } from '$lib/stores/player';
import { playlistStore } from '$lib/stores/playlists';
import { profilSelector } from '$lib/stores/profiles';
import { queueState } from '$lib/stores/queue';
import { createOfflineStore, createServerStore, pathServerId } from '$lib/stores/servers';
import { settingsStore } from '$lib/stores/settings';
import { activeServers, currentSourceOf, selectionFix, sourceFilterOf, visibleLibrariesOf, type Source } from '$lib/stores/sources';
import { toasts } from '$lib/stores/toasts';

const call = <T>(command: string, args?: Record<string, unknown>) => invoke<T>(command, args ?? {});
const on = (event: string, handler: (m: { payload: unknown }) => void) => listen(event, handler);

export const offlineStore = createOfflineStore(call, on);

export const serverStore = createServerStore({
	call,
	listen: on,
	offline: offlineStore,
	profilId: () => get(profilSelector).profilSelected?.id ?? null,
	isServerLibrary: (id) => get(libraryStore).libraries.some((l) => l.id === id && l.server_id != null),
	currentPath: () => player.get().pathFile,
	dropQueue: (drop) => queueState.dropTracks(drop),
	clearPlayer: () => player.clear(),
	refreshLibraries: () => libraryStore.refresh(),
	reloadLikedAndPlaylists: () => Promise.all([liked.refresh(), playlistStore.refresh()]),
	reloadLikedAndRecent: () => Promise.all([liked.refresh(), recent.refreshRecent()]),
	reloadPlaylists: () => playlistStore.refresh(),
	errorToast: (title, message) => toasts.push({ type: 'error', title: get(t)(title), message })
});

export const currentSource: Readable<Source> = derived([settingsStore, serverStore], ([s, servers]) =>
	currentSourceOf((s as Record<string, string | undefined>).current_source, servers.servers, servers.loaded)
);

export const sourceFilterValue: Readable<number | null> = derived([currentSource, serverStore], ([source, s]) => sourceFilterOf(source, s.servers));

export const visibleLibraries: Readable<Library[]> = derived([libraryStore, currentSource], ([libs, source]) => visibleLibrariesOf(libs.libraries, source));

export const enabledServers = derived(serverStore, (s) => activeServers(s.servers));

/** The server's name as its libraries carry it, else the account's. */
export function serverName(id: number): string {
	const library = get(libraryStore).libraries.find((l) => l.server_id === id && l.server_name);
	return library?.server_name ?? get(serverStore).servers.find((s) => s.id === id)?.name ?? '';
}

/** Selects the visible default library when the selected one is not visible. */
export function fixSelection(): void {
	if (!get(serverStore).loaded) return;
	const visible = get(visibleLibraries);
	const next = selectionFix(visible, get(libraryStore).librarySelected);
	if (next) libraryStore.selectLibrary(next);
}

/** Writes the source, then corrects the library selection. */
export async function setSource(source: Source): Promise<void> {
	await settingsStore.set('current_source', String(source));
	fixSelection();
}

export { pathServerId };
