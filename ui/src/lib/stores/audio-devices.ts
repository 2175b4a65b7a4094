// The output devices the backend lists, shared by the output menu, the player bar and the audio
// settings page; loaded once unless refreshed.
import { writable } from 'svelte/store';
import { errorText, invoke } from '$lib/bridge';
import { activeAfterRefresh, type OutputDevice } from '$lib/player/devices';

export interface AudioDevicesState {
	loaded: boolean;
	loading: boolean;
	devices: OutputDevice[];
	error: string | null;
	activeDisplayName: string | null;
}

const INITIAL: AudioDevicesState = { loaded: false, loading: false, devices: [], error: null, activeDisplayName: null };

export function createAudioDevices() {
	const state = writable<AudioDevicesState>(INITIAL);
	let value = INITIAL;
	state.subscribe((v) => (value = v));
	const update = (patch: Partial<AudioDevicesState>) => state.set({ ...value, ...patch });
	const store = {
		subscribe: state.subscribe,
		get: (): AudioDevicesState => value,
		/** Lists the devices again; a failure keeps the list and sets the message. */
		async refresh(): Promise<void> {
			update({ loading: true, error: null });
			try {
				const devices = (await invoke<OutputDevice[]>('get_output_devices')) ?? [];
				update({ devices, activeDisplayName: activeAfterRefresh(devices, value.activeDisplayName), loaded: true, loading: false });
			} catch (e) {
				update({ error: errorText(e), loading: false });
			}
		},
		/** Lists the devices unless they are loaded or loading. */
		async ensureLoaded(): Promise<void> {
			if (!value.loaded && !value.loading) await store.refresh();
		},
		/** Marks the device of this display name active. */
		setActive(displayName: string | null): void {
			update({ activeDisplayName: displayName });
		}
	};
	return store;
}

export const audioDevicesStore = createAudioDevices();
