// The updater module, loaded at the end of start-up: its banner, the automatic checks, and the
// settings' port once the first check shows that the build names a release server.
import { fillSlot } from '$lib/frame/slots';
import { setUpdaterPort } from '$lib/settings/updater';
import { initUpdaterAutoCheck, updater } from './instance';
import UpdaterBanner from './UpdaterBanner.svelte';

export { updater, checkForUpdate, downloadAndInstall, dismissUpdate } from './instance';

let started = false;

/** Fills the banner slot and starts the automatic checks; once. */
export function startUpdater(firstDelay = 5_000): void {
	if (started) return;
	started = true;
	fillSlot('updaterBanner', UpdaterBanner);
	initUpdaterAutoCheck(firstDelay, (outcome) => {
		if (outcome !== 'not-configured' && outcome !== 'skipped') setUpdaterPort(updater.port);
	});
}
