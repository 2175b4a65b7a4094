// The built-in DLNA server as the interface sees it: its stored settings, its live status
// (`dlnaStatusStore`, none until read) and the commands that start, stop and change it.
import { writable } from 'svelte/store';
import { invoke } from '$lib/bridge';

/** `dlna_get_settings`. */
export interface DlnaSettings {
	enabled: boolean;
	friendly_name: string;
	port: number;
	uuid?: string;
}

/** The answer of `dlna_status`, `dlna_start`, `dlna_stop` and `dlna_update_settings`. */
export interface DlnaStatus {
	running: boolean;
	/** The server's base address while it runs. */
	url: string | null;
	friendly_name: string;
	port: number;
}

/** The arguments of `dlna_update_settings`; a key left out keeps its value. */
export interface DlnaUpdate {
	friendlyName?: string;
	port?: number;
}

type Call = <T>(command: string, args?: Record<string, unknown>) => Promise<T>;

export function createDlnaStatusStore(call: Call = invoke) {
	const { subscribe, set } = writable<DlnaStatus | null>(null);

	/** Stores and gives the answer of `command`; a failure is thrown after a refresh. */
	async function run(command: string, args?: Record<string, unknown>): Promise<DlnaStatus> {
		try {
			const status = await call<DlnaStatus>(command, args);
			set(status);
			return status;
		} catch (e) {
			// A failed start, stop or restart may have left the server in another state.
			void refresh();
			throw e;
		}
	}

	/** `dlna_status`, stored and given; a failure is logged and gives none. */
	async function refresh(): Promise<DlnaStatus | null> {
		try {
			const status = await call<DlnaStatus>('dlna_status');
			set(status);
			return status;
		} catch (e) {
			console.error('[dlna] statut :', e);
			return null;
		}
	}

	return {
		subscribe,
		refresh,
		start: () => run('dlna_start'),
		stop: () => run('dlna_stop'),
		update: (changes: DlnaUpdate) => run('dlna_update_settings', { ...changes }),
		settings: () => call<DlnaSettings>('dlna_get_settings')
	};
}

export const dlnaStatusStore = createDlnaStatusStore();

/** The integer read from `text` when it is a port from 1 to 65535 other than `current`. */
export function portToSend(text: string, current: number | null | undefined): number | null {
	const port = Number.parseInt(text, 10);
	if (!Number.isFinite(port) || port < 1 || port > 65535 || port === current) return null;
	return port;
}

/** The trimmed name when it is not blank and differs from `current`. */
export function nameToSend(text: string, current: string | null | undefined): string | null {
	const name = text.trim();
	return name && name !== current ? name : null;
}
