// The backend's report on this machine, asked once per window.
import { get, writable } from 'svelte/store';
import { invoke } from '$lib/bridge';

export interface PlatformFeatures {
	flatpak: boolean;
	exclusive: boolean;
}

/** The platform report; these defaults stand until the answer arrives. */
export const platformFeatures = writable<PlatformFeatures>({ flatpak: false, exclusive: true });

let features: Promise<PlatformFeatures> | null = null;

/**
 * The first call asks `get_platform_features` and stores the answer; later calls share it.
 * A failure answers the store's current value and leaves it unchanged.
 */
export function loadPlatformFeatures(): Promise<PlatformFeatures> {
	features ??= invoke<PlatformFeatures>('get_platform_features').then(
		(report) => {
			const value = { flatpak: report?.flatpak === true, exclusive: report?.exclusive !== false };
			platformFeatures.set(value);
			return value;
		},
		() => get(platformFeatures)
	);
	return features;
}

export interface LightEffectsVerdict {
	light: boolean;
	reason: string | null;
}

let verdict: Promise<LightEffectsVerdict> | null = null;

/** The backend's reduced-effects verdict, asked once; {light: false, reason: null} on failure. */
export function getLightEffectsAuto(): Promise<LightEffectsVerdict> {
	verdict ??= invoke<LightEffectsVerdict>('get_light_effects_auto').then(
		(answer) => ({ light: answer?.light === true, reason: answer?.reason ?? null }),
		() => ({ light: false, reason: null })
	);
	return verdict;
}

/** Forgets both answers (tests). */
export function resetPlatformAnswers(): void {
	features = null;
	verdict = null;
	platformFeatures.set({ flatpak: false, exclusive: true });
}
