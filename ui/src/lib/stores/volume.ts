// The output level shared by every volume control; the backend hears it once the level rests.
import { writable } from 'svelte/store';
import { invoke } from '$lib/bridge';

/** Milliseconds the level must rest before `set_volume` goes out. */
export const VOLUME_SEND_DELAY = 50;

/** A level clamped to 0–100 and rounded. */
export const clampVolume = (level: number): number => Math.round(Math.min(100, Math.max(0, Number(level) || 0)));

export function createVolume() {
	const state = writable(80);
	let value = 80;
	state.subscribe((v) => (value = v));
	let timer: ReturnType<typeof setTimeout> | null = null;
	return {
		subscribe: state.subscribe,
		get: (): number => value,
		/** Reads the level from the backend. */
		async load(): Promise<number> {
			try {
				const level = await invoke<number>('get_volume');
				state.set(clampVolume(level));
			} catch (e) {
				console.error('[volume] lecture :', e);
			}
			return value;
		},
		/** Changes the level at once; `set_volume` follows 50 ms after the last change. */
		set(level: number): void {
			state.set(clampVolume(level));
			if (timer) clearTimeout(timer);
			timer = setTimeout(() => {
				timer = null;
				invoke('set_volume', { volume: value }).catch((e) => console.error('[volume] réglage :', e));
			}, VOLUME_SEND_DELAY);
		}
	};
}

export const volume = createVolume();

/** The mute button: at 0 back to the remembered level (80 when none), else remember and go to 0. */
export function muteToggle(level: number, remembered: number): { level: number; remembered: number } {
	if (level <= 0) return { level: remembered > 0 ? remembered : 80, remembered };
	return { level: 0, remembered: level };
}

/** The icon of a level. */
export const volumeIcon = (level: number): 'muted' | 'low' | 'high' => (level <= 0 ? 'muted' : level < 50 ? 'low' : 'high');
