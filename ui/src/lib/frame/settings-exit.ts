import { get } from 'svelte/store';
import { goto } from '$app/navigation';
import { detectOs } from '$lib/bridge/os';
import { lastOutsideSettingsPath } from '$lib/stores/navigation';
import { settingsExitPath } from './history-gestures';

/** Leaves the settings area by its back control; a failed way back on Windows lands home. */
export async function leaveSettings(): Promise<void> {
	const to = settingsExitPath(detectOs(), get(lastOutsideSettingsPath));
	try {
		await goto(to);
	} catch (e) {
		if (to === '/') throw e;
		await goto('/');
	}
}
