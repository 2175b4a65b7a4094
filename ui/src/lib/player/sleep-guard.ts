// The computer stays awake while something plays (unless `prevent_sleep` is "false"), and
// playback pauses when the system is about to sleep.
import { invoke, listenWhileMounted } from '$lib/bridge';
import { lecture, type PlayerStatus } from '$lib/stores/player';
import { radioPlayer } from '$lib/stores/radio-player';
import { settingsStore } from '$lib/stores/settings';
import { playerService } from './service';

/** Whether the backend should keep the system awake. */
export function sleepBlocked(status: PlayerStatus, radioPlaying: boolean, preventSleep: string | undefined): boolean {
	return (status === 'playing' || radioPlaying) && preventSleep !== 'false';
}

/** Sends `set_sleep_blocked` now and whenever one of its inputs changes; the result stops it. */
export function installSleepGuard(): () => void {
	let status: PlayerStatus = 'ready';
	let radioPlaying = false;
	let seen: string | null = null;
	const check = () => {
		const setting = settingsStore.get('prevent_sleep');
		const inputs = JSON.stringify([status, radioPlaying, setting ?? null]);
		if (inputs === seen) return;
		seen = inputs;
		// A backend without the command answers "not found": ignored like any failure.
		invoke('set_sleep_blocked', { bloquer: sleepBlocked(status, radioPlaying, setting) }).catch(() => {});
	};
	const stops = [
		lecture.subscribe((l) => {
			status = l.status;
			check();
		}),
		radioPlayer.subscribe((r) => {
			radioPlaying = r.station !== null && r.status === 'playing';
			check();
		}),
		settingsStore.subscribe(() => check()),
		listenWhileMounted<boolean>('systeme-veille', (m) => {
			if (m.payload === true && playerService.isPlaying()) void playerService.pauseFile();
		})
	];
	return () => {
		for (const stop of stops.reverse()) stop();
	};
}
