// Media-server accounts as the interface sees them: the profile's servers with their
// reachability (`serverStore`), and the tracks kept offline (`offlineStore`).
import { get, writable } from 'svelte/store';
import type { Unlisten } from '$lib/bridge';
import type { Credentials, DlnaFolder, FoundServer, MusicFolder, ProbeResult } from '$lib/servers/setup';

export interface ServerLibrary {
	id: number;
	name: string;
	remote_folder_id: string;
	total_tracks: number;
}

/** An account of `get_servers`. */
export interface Server {
	id: number;
	name: string;
	kind: 'subsonic' | 'jellyfin' | 'dlna' | string;
	url: string;
	username: string;
	enabled: boolean;
	pin_playlists: boolean;
	transcode_format: string | null;
	transcode_bitrate: number | null;
	last_sync_at: string | null;
	server_type: string | null;
	server_version: string | null;
	libraries: ServerLibrary[];
}

export interface ServerState {
	servers: Server[];
	loaded: boolean;
	profilId: number | null;
	/** Server id to reachable, from the last answer; no entry, no known state. */
	online: Record<number, boolean>;
}

/** An entry of `offline_list`. */
export interface OfflineItem {
	path: string;
	server_id: number;
	ready: boolean;
	size: number | null;
}

export interface OfflineCounts {
	ready: number;
	pending: number;
	bytes: number;
}

export interface OfflineState {
	ready: ReadonlySet<string>;
	pending: ReadonlySet<string>;
	byServer: Readonly<Record<number, OfflineCounts>>;
}

/** The server id of a "remote://{id}/{item}" path; null for any other path or a part that is not a positive number. */
export function pathServerId(path: string | null | undefined): number | null {
	if (!path?.startsWith('remote://')) return null;
	const part = path.slice('remote://'.length).split('/')[0];
	if (!/^[0-9]+$/.test(part)) return null;
	const id = Number(part);
	return id > 0 && Number.isSafeInteger(id) ? id : null;
}

type Call = <T>(command: string, args?: Record<string, unknown>) => Promise<T>;
type Listen = (event: string, handler: (message: { payload: unknown }) => void) => Promise<Unlisten>;

export const OFFLINE_RELOAD_MS = 250;
export const CHECK_EVERY_MS = 120_000;

export function createOfflineStore(call: Call, listen: Listen) {
	const state = writable<OfflineState>({ ready: new Set(), pending: new Set(), byServer: {} });
	let started = false;
	let timer: ReturnType<typeof setTimeout> | null = null;
	let unlisten: Unlisten | null = null;

	async function load(): Promise<void> {
		let list: OfflineItem[];
		try {
			list = (await call<OfflineItem[] | null>('offline_list')) ?? [];
		} catch (e) {
			console.error('[hors ligne] liste :', e);
			return;
		}
		const ready = new Set<string>();
		const pending = new Set<string>();
		const byServer: Record<number, OfflineCounts> = {};
		for (const item of list) {
			(item.ready ? ready : pending).add(item.path);
			const counts = (byServer[item.server_id] ??= { ready: 0, pending: 0, bytes: 0 });
			if (item.ready) counts.ready++;
			else counts.pending++;
			counts.bytes += item.size ?? 0;
		}
		state.set({ ready, pending, byServer });
	}

	return {
		subscribe: state.subscribe,
		load,
		/** Once: loads, then loads again 250 ms after the last `offline-changed`. */
		async init(): Promise<void> {
			if (started) return;
			started = true;
			listen('offline-changed', () => {
				if (timer) clearTimeout(timer);
				timer = setTimeout(() => {
					timer = null;
					void load();
				}, OFFLINE_RELOAD_MS);
			}).then(
				(u) => (started ? (unlisten = u) : u()),
				(e) => console.error('[hors ligne] écoute :', e)
			);
			await load();
		},
		isReady: (path: string): boolean => get(state).ready.has(path),
		isPending: (path: string): boolean => get(state).pending.has(path),
		/** Queues downloads; answers how many tracks were queued. */
		add: (paths: string[]): Promise<number> => call<number>('offline_add', { paths }),
		remove: (paths: string[]): Promise<unknown> => call('offline_remove', { paths }),
		destroy(): void {
			started = false;
			if (timer) clearTimeout(timer);
			timer = null;
			unlisten?.();
			unlisten = null;
		}
	};
}

export type OfflineStore = ReturnType<typeof createOfflineStore>;

export interface ServerStoreDeps {
	call: Call;
	listen: Listen;
	offline: OfflineStore;
	/** The selected profile's id. */
	profilId: () => number | null;
	/** True when the library `id` mirrors a server. */
	isServerLibrary: (id: number) => boolean;
	/** The path of the player's current file. */
	currentPath: () => string | null;
	/** Drops the queue's tracks for which `drop` holds. */
	dropQueue: (drop: (path: string) => boolean) => Promise<unknown>;
	clearPlayer: () => void;
	refreshLibraries: () => Promise<unknown>;
	reloadLikedAndPlaylists: () => Promise<unknown>;
	reloadLikedAndRecent: () => Promise<unknown>;
	reloadPlaylists: () => Promise<unknown>;
	errorToast: (title: string, message: string) => void;
}

const text = (payload: unknown): string => (typeof payload === 'string' ? payload : payload == null ? '' : String(payload));

export function createServerStore(deps: ServerStoreDeps) {
	const state = writable<ServerState>({ servers: [], loaded: false, profilId: null, online: {} });
	let checks = 0;
	let watching = false;
	let interval: ReturnType<typeof setInterval> | null = null;
	const unlistens: Unlisten[] = [];

	async function load(profilId: number | null = deps.profilId()): Promise<void> {
		if (profilId === null) return;
		try {
			const servers = (await deps.call<Server[] | null>('get_servers', { profilId })) ?? [];
			state.update((s) => ({ servers, loaded: true, profilId, online: s.profilId === profilId ? s.online : {} }));
		} catch (e) {
			console.error('[serveurs] liste :', e);
		}
	}

	/** Reachability of the profile's servers; only the newest answer for the profile still shown counts. */
	async function check(): Promise<void> {
		const profilId = get(state).profilId ?? deps.profilId();
		if (profilId === null) return;
		const mine = ++checks;
		let pairs: [number, boolean][];
		try {
			pairs = (await deps.call<[number, boolean][] | null>('servers_check', { profilId })) ?? [];
		} catch {
			return;
		}
		if (mine !== checks || get(state).profilId !== profilId || deps.profilId() !== profilId) return;
		const online: Record<number, boolean> = {};
		for (const pair of pairs) if (Array.isArray(pair)) online[Number(pair[0])] = pair[1] === true;
		state.update((s) => ({ ...s, online }));
	}

	function unavailable(path: string): boolean {
		const id = pathServerId(path);
		if (id === null || deps.offline.isReady(path)) return false;
		const s = get(state);
		if (s.online[id] === false) return true;
		const server = s.servers.find((x) => x.id === id);
		return !!server && !server.enabled;
	}

	function patch(serverId: number, change: Partial<Server>): void {
		state.update((s) => ({ ...s, servers: s.servers.map((x) => (x.id === serverId ? { ...x, ...change } : x)) }));
	}

	/** After a change of the accounts: servers, then the library list, then reachability. */
	async function afterChange(): Promise<void> {
		await load();
		await deps.refreshLibraries();
		await check();
	}

	return {
		subscribe: state.subscribe,
		get: (): ServerState => get(state),
		load,
		check,
		unavailable,
		afterChange,

		/** Once per run: the events, the lists, the offline copies, and a check every two minutes. */
		async watch(): Promise<void> {
			if (watching) return;
			watching = true;
			const pending = [
				deps.listen('server-play-error', (m) => deps.errorToast('servers.error_play', text(m.payload))),
				deps.listen('import-complete', (m) => {
					const id = Number((m.payload as { library_id?: unknown } | null)?.library_id);
					if (Number.isFinite(id) && deps.isServerLibrary(id))
						deps.reloadLikedAndPlaylists().catch((e) => console.error('[serveurs] favoris et playlists :', e));
				})
			];
			for (const p of pending)
				p.then(
					(u) => (watching ? unlistens.push(u) : u()),
					(e) => console.error('[serveurs] écoute :', e)
				);
			await load();
			await check();
			void deps.offline.init();
			interval = setInterval(() => void check(), CHECK_EVERY_MS);
		},

		/** Connects once with `credentials`; nothing is stored. */
		probe: (credentials: Credentials): Promise<ProbeResult> => deps.call<ProbeResult>('server_probe', { ...credentials }),

		/** Adds the account with libraries for `folderIds`; then the lists are read again. */
		async add(credentials: Credentials, name: string | null, folderIds: string[]): Promise<Server> {
			const profilId = deps.profilId();
			if (profilId === null) throw 'aucun profil';
			const added = await deps.call<Server>('server_add', { profilId, ...credentials, name, folderIds });
			await afterChange();
			return added;
		},

		folders: async (serverId: number): Promise<MusicFolder[]> => (await deps.call<MusicFolder[] | null>('server_folders', { serverId })) ?? [],
		discover: async (): Promise<FoundServer[]> => (await deps.call<FoundServer[] | null>('server_discover')) ?? [],
		browse: async (url: string, objectId: string): Promise<DlnaFolder[]> =>
			(await deps.call<DlnaFolder[] | null>('server_browse', { url, objectId })) ?? [],

		async addLibraries(serverId: number, folderIds: string[]): Promise<void> {
			await deps.call('server_add_libraries', { serverId, folderIds });
			await afterChange();
		},

		/** The switch shows the new value at once; a failure leaves it so until the next load. */
		async setEnabled(serverId: number, enabled: boolean): Promise<void> {
			patch(serverId, { enabled });
			await deps.call('server_set_enabled', { serverId, enabled });
			await afterChange();
		},

		async setTranscode(serverId: number, format: string | null, bitrate: number | null): Promise<void> {
			await deps.call('server_set_transcode', { serverId, format, bitrate });
			await load();
		},

		async setPinPlaylists(serverId: number, pin: boolean): Promise<void> {
			patch(serverId, { pin_playlists: pin });
			await deps.call('server_set_pin_playlists', { serverId, pin });
			await deps.reloadPlaylists();
		},

		/** Removes an account: playback of its track stops first, its queue tracks go once the removal succeeded. */
		async remove(serverId: number): Promise<void> {
			const current = deps.currentPath();
			const playing = pathServerId(current) === serverId;
			if (playing) await deps.call('stop_play').catch(() => {});
			await deps.call('server_remove', { serverId });
			await deps.dropQueue((path) => pathServerId(path) === serverId);
			if (playing) deps.clearPlayer();
			await afterChange();
			await deps.reloadLikedAndRecent().catch((e) => console.error('[serveurs] favoris et récents :', e));
		},

		destroy(): void {
			watching = false;
			if (interval) clearInterval(interval);
			interval = null;
			for (const u of unlistens.splice(0)) u();
		}
	};
}

export type ServerStore = ReturnType<typeof createServerStore>;
