// What the player asks of parts that come later: the radio, media-server tracks and the network
// players. Each starts inert (no radio plays, every track is available, no network player is
// chosen) and is set once by its owner; the setter's result puts the inert one back.
import { readable, writable, type Readable } from 'svelte/store';

export interface RadioPort {
	/** A station plays or is being tuned; the transport then belongs to the radio. */
	isActive(): boolean;
	isPlaying(): boolean;
	/** Lets go of the station without a stop command (a track is about to start). */
	detach(): void;
	/** The station's stream ended. */
	ended(): void;
	toggle(): unknown;
	next(): unknown;
	previous(): unknown;
}

export interface RemoteTracks {
	/** True for a track of a media server that is offline or disabled and has no offline copy. */
	isUnavailable(path: string): boolean;
}

/** A UPnP renderer or an AirPlay receiver. */
export interface NetworkDevice {
	id: string;
	name: string;
	kind: 'upnp' | 'airplay' | string;
	manufacturer?: string | null;
	model?: string | null;
	ip?: string | null;
}

export interface NetworkPlayerState {
	renderers: NetworkDevice[];
	selected: NetworkDevice | null;
	searching: boolean;
	/** A search has finished since the list was last invalidated. */
	searched: boolean;
}

export interface NetworkPlayers {
	/** A network player is the chosen output. */
	isSelected(): boolean;
	/** The devices found and the chosen one, for the output menu. */
	readonly state: Readable<NetworkPlayerState>;
	/** Searches the network; failures are the port's to log. */
	discover(): Promise<void>;
	/** Makes the device `id` the output, or none to play on this computer again. */
	select(id: string | null): Promise<void>;
}

export const INERT_RADIO: RadioPort = Object.freeze({
	isActive: () => false,
	isPlaying: () => false,
	detach: () => {},
	ended: () => {},
	toggle: () => {},
	next: () => {},
	previous: () => {}
});
export const INERT_REMOTE: RemoteTracks = Object.freeze({ isUnavailable: () => false });
export const NO_NETWORK_STATE: NetworkPlayerState = Object.freeze({ renderers: [], selected: null, searching: false, searched: false });
export const INERT_NETWORK: NetworkPlayers = Object.freeze({
	isSelected: () => false,
	state: readable(NO_NETWORK_STATE),
	discover: async () => {},
	select: async () => {}
});

let radio: RadioPort = INERT_RADIO;
let remote: RemoteTracks = INERT_REMOTE;
let network: NetworkPlayers = INERT_NETWORK;

function setter<T>(read: () => T, write: (v: T) => void, inert: T) {
	return (value: T): (() => void) => {
		write(value);
		return () => {
			if (read() === value) write(inert);
		};
	};
}

export const setRadioPort = setter(() => radio, (v) => (radio = v), INERT_RADIO);
export const setRemoteTracks = setter(() => remote, (v) => (remote = v), INERT_REMOTE);
const networkPort = writable<NetworkPlayers>(INERT_NETWORK);
export const setNetworkPlayers = setter(
	() => network,
	(v) => networkPort.set((network = v)),
	INERT_NETWORK
);

export const radioPort = (): RadioPort => radio;
export const remoteTracks = (): RemoteTracks => remote;
export const networkPlayers = (): NetworkPlayers => network;
/** The network-player port in force, for views that follow its replacement. */
export const networkPlayersPort: Readable<NetworkPlayers> = { subscribe: networkPort.subscribe };
