// The network amplifier as the interface sees it: the view the backend pushes, the network
// source's cover, the amplifiers found by the last search, and the commands sent to it.
import { get, writable } from 'svelte/store';
import { invoke, listen } from '$lib/bridge';
import { toasts } from './toasts';

export type AmpBrand = 'onkyo' | 'denon' | 'yamaha';

export interface Amp {
	id: string;
	name: string;
	brand: AmpBrand;
	model: string;
	ip: string;
	port: number;
}

export interface AmpChoice {
	id: string;
	name: string;
}

export interface ZoneState {
	power: boolean;
	volume: number | null;
	muted: boolean;
	input: string | null;
}

export interface NetLine {
	kind: string;
	text: string;
}

export interface NetScreen {
	title: string;
	count: number;
	lines: NetLine[];
	cursor: number | null;
	track: string;
	artist: string;
	album: string;
	time: string;
	status: string;
}

export interface AmpState {
	connected: boolean;
	main: ZoneState;
	zone2?: ZoneState | null;
	mode: AmpChoice | null;
	bass: number | null;
	treble: number | null;
	net: NetScreen | null;
}

export interface AmpCaps {
	inputs: AmpChoice[];
	modes: AmpChoice[];
	tone: { min: number; max: number; step: number } | null;
	zone2: boolean;
	volume_step?: number;
	volume_max?: number;
}

export interface AmpView {
	amp: Amp;
	state: AmpState | null;
	caps: AmpCaps | null;
}

export type AmpZone = 'main' | 'zone2';

/** The command record of `amp_remote_send`, tagged by `type`. */
export type AmpCommand =
	| { type: 'power'; zone: AmpZone; on: boolean }
	| { type: 'volume'; zone: AmpZone; value: number }
	| { type: 'volume_step'; zone: AmpZone; up: boolean }
	| { type: 'mute'; zone: AmpZone; on: boolean }
	| { type: 'input'; zone: AmpZone; id: string }
	| { type: 'mode'; id: string }
	| { type: 'bass' | 'treble'; value: number }
	| { type: 'nav'; key: 'up' | 'down' | 'left' | 'right' | 'enter' | 'back' | 'home' | 'menu' }
	| { type: 'net_select'; line: number }
	| { type: 'transport'; action: 'shuffle' | 'previous' | 'play_pause' | 'next' | 'repeat' };

export interface AmpRemoteState {
	view: AmpView | null;
	cover: string | null;
	found: Amp[];
	searching: boolean;
	searched: boolean;
}

/** The brand labels of the settings page. */
export const AMP_BRANDS: Record<AmpBrand, string> = {
	onkyo: 'Onkyo · Pioneer · Integra',
	denon: 'Denon · Marantz',
	yamaha: 'Yamaha'
};

/** The panel's short brand labels. */
export const AMP_BRAND_SHORT: Record<AmpBrand, string> = { onkyo: 'Onkyo', denon: 'Denon', yamaha: 'Yamaha' };

/** A cover the page may show: only an inline image. */
export function shownCover(cover: string | null | undefined): string | null {
	return typeof cover === 'string' && cover.startsWith('data:image/') ? cover : null;
}

export function createAmpRemoteStore() {
	const store = writable<AmpRemoteState>({ view: null, cover: null, found: [], searching: false, searched: false });
	const patch = (p: Partial<AmpRemoteState>) => store.update((s) => ({ ...s, ...p }));
	let listening: Promise<void> | null = null;

	function listenOnce(): Promise<void> {
		listening ??= Promise.all([
			listen<AmpView | null>('amp-remote-state', (m) => patch({ view: m.payload ?? null })),
			listen<string | null>('amp-remote-cover', (m) => patch({ cover: m.payload ?? null }))
		]).then(
			() => {},
			(e) => console.error('[amp_remote] écoute :', e)
		);
		return listening;
	}

	/** The listeners once, then the current view and cover. */
	async function init(): Promise<void> {
		// The shell registers the handlers at once; the read goes out in the same turn.
		const listening = listenOnce();
		try {
			patch({ view: (await invoke<AmpView | null>('amp_remote_status')) ?? null });
		} catch (e) {
			console.error('[amp_remote] état :', e);
		}
		try {
			patch({ cover: (await invoke<string | null>('amp_remote_cover')) ?? null });
		} catch (e) {
			console.error('[amp_remote] pochette :', e);
		}
		await listening;
	}

	async function discover(): Promise<void> {
		patch({ searching: true });
		try {
			const found = await invoke<Amp[]>('amp_remote_discover');
			patch({ found: found ?? [], searched: true });
		} catch (e) {
			console.error('[amp_remote] recherche :', e);
		} finally {
			patch({ searching: false });
		}
	}

	/** Controls `amp`, or none; failures reach the caller. */
	async function select(amp: Amp | null): Promise<void> {
		const view = await invoke<AmpView | null>('amp_remote_select', { amp });
		patch({ view: view ?? null });
	}

	/** Sends `command`; a failure is thrown. */
	function trySend(command: AmpCommand): Promise<void> {
		return invoke<null>('amp_remote_send', { command }).then(() => {});
	}

	/** Shows a failed command as an error toast titled with its text. */
	function toastFailure(e: unknown): void {
		toasts.push({ type: 'error', title: String(e) });
	}

	/** Sends `command`; a failure shows an error toast. True when it was delivered. */
	async function send(command: AmpCommand): Promise<boolean> {
		try {
			await trySend(command);
			return true;
		} catch (e) {
			toastFailure(e);
			return false;
		}
	}

	async function setEnabled(enabled: boolean): Promise<void> {
		await invoke('set_amp_remote_enabled', { enabled });
		if (enabled) {
			const view = await invoke<AmpView | null>('amp_remote_status');
			patch({ view: view ?? null, searched: false });
		} else {
			patch({ view: null, cover: null, searched: false, found: [] });
		}
	}

	return {
		subscribe: store.subscribe,
		get: () => get(store),
		init,
		discover,
		select,
		send,
		trySend,
		toastFailure,
		setEnabled
	};
}

export const ampRemoteStore = createAmpRemoteStore();
