// UPnP renderers and AirPlay receivers as outputs: the devices found, the chosen one, the two
// families' switches, and the events of a device that stops answering or fails. The player port
// of neighbours.ts, so the output menu works through it.
import { get, writable } from 'svelte/store';
import type { Unlisten } from '$lib/bridge';
import { NO_NETWORK_STATE, type NetworkDevice, type NetworkPlayerState, type NetworkPlayers } from '$lib/player/neighbours';
import type { OutputChange, OutputChangeOptions } from '$lib/player/output-change';

export type NetworkKind = 'upnp' | 'airplay';

type Call = <T>(command: string, args?: Record<string, unknown>) => Promise<T>;
type Listen = (event: string, handler: (message: { payload: unknown }) => void) => Promise<Unlisten>;

export interface NetworkPlayerDeps {
	call: Call;
	listen: Listen;
	/** The player's output change: runs `change`, then continues the track on the new output. */
	applyOutputChange: (change: OutputChange, options: OutputChangeOptions) => Promise<void>;
	/** Inside the change, after it: the audio chain is cleared and the volume read again. */
	afterChange: () => Promise<unknown> | unknown;
	/** A device's playback error ends the player's state. */
	endPlayer: () => void;
	/** An error toast titled by the dictionary key `title`. */
	errorToast: (title: string, message: string) => void;
}

export const networkIcon = (device: Pick<NetworkDevice, 'kind'>): string => (device.kind === 'airplay' ? 'lucide:airplay' : 'lucide:cast');

/** The command that switches a family on or off. */
export const enableCommand = (kind: NetworkKind): string => (kind === 'airplay' ? 'set_airplay_enabled' : 'set_network_players_enabled');

const message = (payload: unknown): string => (typeof payload === 'string' ? payload : payload == null ? '' : String(payload));

export function createNetworkPlayerStore(deps: NetworkPlayerDeps) {
	const state = writable<NetworkPlayerState>(NO_NETWORK_STATE);
	const patch = (fields: Partial<NetworkPlayerState>) => state.update((s) => ({ ...s, ...fields }));
	let listening = false;
	const unlistens: Unlisten[] = [];

	async function change(run: () => Promise<void>, replay: boolean): Promise<void> {
		await deps.applyOutputChange(async () => {
			await run();
			await deps.afterChange();
		}, { replay });
	}

	const store = {
		subscribe: state.subscribe,
		get: (): NetworkPlayerState => get(state),

		/** The device chosen in a former run; the first call also listens to the devices' events. */
		async init(): Promise<void> {
			if (!listening) {
				listening = true;
				const lost = deps.listen('network-player-lost', (m) => deps.errorToast('network_player.lost', message(m.payload)));
				const failed = deps.listen('network-player-error', (m) => {
					deps.endPlayer();
					deps.errorToast('network_player.error', message(m.payload));
				});
				for (const pending of [lost, failed])
					pending.then(
						(u) => unlistens.push(u),
						(e) => console.error('[réseau] écoute :', e)
					);
			}
			try {
				const selected = await deps.call<NetworkDevice | null>('network_player_selected');
				state.update((s) => ({
					...s,
					selected: selected ?? null,
					renderers: selected && !s.renderers.some((d) => d.id === selected.id) ? [...s.renderers, selected] : s.renderers
				}));
			} catch (e) {
				console.error('[réseau] lecteur choisi :', e);
			}
		},

		async discover(): Promise<void> {
			patch({ searching: true });
			try {
				const found = await deps.call<NetworkDevice[] | null>('network_players_discover');
				patch({ renderers: Array.isArray(found) ? found : [], searched: true });
			} catch (e) {
				console.error('[réseau] recherche :', e);
			} finally {
				patch({ searching: false });
			}
		},

		/** Makes `id` the output (none: this computer again), always continuing the track. */
		select(id: string | null): Promise<void> {
			return change(async () => {
				const answer = await deps.call<NetworkDevice | null>('network_player_select', { id });
				// The backend answers null on success: the chosen device is then read back.
				const selected = answer && typeof answer === 'object' ? answer : id === null ? null : await deps.call<NetworkDevice | null>('network_player_selected');
				patch({ selected: selected ?? null });
			}, true);
		},

		async setEnabled(kind: NetworkKind, enabled: boolean): Promise<void> {
			const command = enableCommand(kind);
			if (enabled) {
				await deps.call(command, { enabled: true });
				patch({ searched: false });
				return;
			}
			const ofKind = (d: NetworkDevice | null) => !!d && (d.kind === 'airplay') === (kind === 'airplay');
			await change(async () => {
				await deps.call(command, { enabled: false });
				state.update((s) => ({
					...s,
					selected: ofKind(s.selected) ? null : s.selected,
					renderers: s.renderers.filter((d) => !ofKind(d)),
					searched: false
				}));
			}, ofKind(get(state).selected));
		},

		isSelected: (): boolean => get(state).selected !== null,

		destroy(): void {
			for (const u of unlistens.splice(0)) u();
			listening = false;
		}
	};
	return store;
}

export type NetworkPlayerStore = ReturnType<typeof createNetworkPlayerStore>;

/** The store as the player's port. */
export function asNetworkPort(store: NetworkPlayerStore): NetworkPlayers {
	return {
		isSelected: store.isSelected,
		state: { subscribe: store.subscribe },
		discover: store.discover,
		select: store.select
	};
}
