// The media-server sources' pieces of the frame: the switcher, the badge and offline hooks of
// the library pages, the player's availability rule, the source filter, the merge flags, the
// playlist places, the library selection that follows the source, and the profile switch.
import { derived, get } from 'svelte/store';
import SourceBadge from '$lib/components/sources/SourceBadge.svelte';
import SourceSwitcher from '$lib/components/sources/SourceSwitcher.svelte';
import AddServerDialog from '$lib/components/servers/AddServerDialog.svelte';
import { placeAccounts } from '$lib/components/playlists/place';
import { fillSlot } from '$lib/frame/slots';
import { setLibraryHook } from '$lib/library/hooks';
import { setRemoteTracks } from '$lib/player/neighbours';
import { mergeSources } from '$lib/search/merge-port';
import { libraryStore } from '$lib/stores/library';
import { onProfileSwitch } from '$lib/stores/profiles';
import { pathServerId } from '$lib/stores/servers';
import { sourceFilter } from '$lib/stores/source-filter';
import { activeServers } from '$lib/stores/sources';
import { currentSource, fixSelection, offlineStore, serverStore, sourceFilterValue } from './state';

/** A remote track's offline state: "ready", "pending", "unreachable" (no complete copy), or null. */
export function offlineStateOf(path: string): string | null {
	if (pathServerId(path) === null) return null;
	if (offlineStore.isReady(path)) return 'ready';
	if (serverStore.unavailable(path)) return 'unreachable';
	if (offlineStore.isPending(path)) return 'pending';
	return null;
}

/** Installs the pieces; the result removes them. */
export function installSourcesFrame(): () => void {
	let removeState: (() => void) | null = null;
	const removals = [
		fillSlot('sourceSwitcher', SourceSwitcher),
		fillSlot('serverAddDialog', AddServerDialog),
		setLibraryHook('serverBadge', SourceBadge),
		setLibraryHook('keepOffline', (paths: string[]) => offlineStore.add(paths)),
		setLibraryHook('dropOffline', (paths: string[]) => offlineStore.remove(paths)),
		setRemoteTracks({ isUnavailable: (path) => serverStore.unavailable(path) }),
		// The rows read the state through the hook: a new function at each change redraws them.
		derived([serverStore, offlineStore], (v) => v).subscribe(() => {
			const previous = removeState;
			const removeState1 = setLibraryHook('offlineState', (path: string) => offlineStateOf(path));
			const removeCopy = setLibraryHook('hasOfflineCopy', (path: string) => offlineStore.isReady(path) || offlineStore.isPending(path));
			removeState = () => {
				removeState1();
				removeCopy();
			};
			previous?.();
		}),
		sourceFilterValue.subscribe((value) => {
			if (get(sourceFilter) !== value) sourceFilter.set(value);
		}),
		derived([currentSource, serverStore], ([source, s]) => ({ sourceAll: source === 'all', serverEnabled: activeServers(s.servers).length > 0 })).subscribe(
			(flags) => mergeSources.set(flags)
		),
		serverStore.subscribe((s) =>
			placeAccounts.set(s.servers.map((x) => ({ id: x.id, name: x.name, kind: x.kind, enabled: x.enabled, online: s.online[x.id] ?? null })))
		),
		derived([currentSource, libraryStore, serverStore], (v) => v).subscribe(() => fixSelection()),
		// Another profile has other accounts.
		onProfileSwitch('servers', async () => {
			await serverStore.load();
			await serverStore.check();
		})
	];
	return () => {
		removeState?.();
		for (const remove of removals.reverse()) remove();
		serverStore.destroy();
		offlineStore.destroy();
	};
}
