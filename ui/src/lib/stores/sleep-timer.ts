// The sleep timer: off, a number of minutes, or the end of the playing track.
import { writable } from 'svelte/store';

export type SleepMode = 'off' | 'duration' | 'end-of-track';

export interface SleepTimerState {
	mode: SleepMode;
	/** Wall-clock ms at which a duration ends. */
	endsAt: number | null;
	/** Whole seconds left. */
	remaining: number;
}

const OFF: SleepTimerState = Object.freeze({ mode: 'off', endsAt: null, remaining: 0 }) as SleepTimerState;

function createSleepTimer() {
	const state = writable<SleepTimerState>(OFF);
	let value: SleepTimerState = OFF;
	state.subscribe((v) => (value = v));
	let tick: ReturnType<typeof setInterval> | null = null;
	let onFire: () => unknown = () => {};

	const stopTick = () => {
		if (tick !== null) clearInterval(tick);
		tick = null;
	};

	function step(): void {
		if (value.endsAt === null) return;
		const remaining = Math.max(0, Math.round((value.endsAt - Date.now()) / 1000));
		if (remaining > 0) {
			state.set({ ...value, remaining });
			return;
		}
		stopTick();
		state.set(OFF);
		try {
			void Promise.resolve(onFire()).catch((e) => console.error('[minuterie] arrêt :', e));
		} catch (e) {
			console.error('[minuterie] arrêt :', e);
		}
	}

	return {
		subscribe: state.subscribe,
		get: (): SleepTimerState => value,
		setOnFire(action: () => unknown): void {
			onFire = action;
		},
		startDuration(minutes: number): void {
			stopTick();
			state.set({ mode: 'duration', endsAt: Date.now() + minutes * 60_000, remaining: minutes * 60 });
			tick = setInterval(step, 1000);
		},
		startEndOfTrack(): void {
			stopTick();
			state.set({ mode: 'end-of-track', endsAt: null, remaining: 0 });
		},
		cancel(): void {
			stopTick();
			state.set(OFF);
		},
		/** True once for an end-of-track timer, which is then off. */
		consumeEndOfTrack(): boolean {
			if (value.mode !== 'end-of-track') return false;
			this.cancel();
			return true;
		}
	};
}

export const sleepTimer = createSleepTimer();
