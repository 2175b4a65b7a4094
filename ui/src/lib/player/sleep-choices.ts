// The sleep-timer popover's rules: its preset durations, which one is marked, and the custom
// value's bounds.
import type { SleepTimerState } from '$lib/stores/sleep-timer';

export const PRESETS = [15, 30, 45, 60] as const;
export const CUSTOM_MIN = 1;
export const CUSTOM_MAX = 600;
export const CUSTOM_START = 20;

/** The preset a running countdown shows as chosen: its remaining time rounded to minutes. */
export const markedPreset = (timer: SleepTimerState): number | null => {
	if (timer.mode !== 'duration') return null;
	const minutes = Math.round(timer.remaining / 60);
	return PRESETS.find((p) => p === minutes) ?? null;
};

/** The minutes a custom value starts: rounded and kept within 1–600; unreadable gives the field's first value. */
export const customMinutes = (value: number): number =>
	Number.isFinite(value) ? Math.min(CUSTOM_MAX, Math.max(CUSTOM_MIN, Math.round(value))) : CUSTOM_START;
