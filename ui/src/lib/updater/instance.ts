// The one updater of the interface, over the shell's updater and process restart.
import { get } from 'svelte/store';
import { relaunch, updater as shellUpdater } from '$lib/bridge';
import { t } from '$lib/stores/locale';
import { platformFeatures } from '$lib/stores/platform';
import { createUpdater } from './store';

export const updater = createUpdater({
	check: (timeout) => shellUpdater.check(timeout),
	downloadAndInstall: (onEvent) => shellUpdater.downloadAndInstall(onEvent),
	relaunch,
	sandboxed: () => get(platformFeatures).flatpak,
	text: (key) => get(t)(key)
});

export const { updaterState, derniereVerification, checkForUpdate, downloadAndInstall, dismissUpdate, initUpdaterAutoCheck } = updater;
