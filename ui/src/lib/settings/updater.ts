// What the settings' version card and the about page read of the updater: its state, the last
// check's outcome, and the actions it may offer. The port stays inert until the updater module
// (loaded late in start-up) installs its own, and for good when the build names no server.
import { derived, readable, writable, type Readable } from 'svelte/store';
import type { Translate } from '$lib/i18n/dictionary';
import { formatPercent } from '$lib/i18n/format';

export type UpdaterState =
	| { kind: 'idle' }
	| { kind: 'checking' }
	| { kind: 'available'; version: string; notes?: string; date?: string }
	| { kind: 'downloading'; version: string; downloaded: number; total: number | null }
	| { kind: 'installing'; version: string }
	| { kind: 'ready'; version: string }
	| { kind: 'error'; message: string };

/** The outcome of the last check: "jamais" before any. */
export type LastCheck = 'jamais' | 'a-jour' | 'maj' | 'echec';

export interface UpdaterPort {
	state: Readable<UpdaterState>;
	lastCheck: Readable<LastCheck>;
	/** Checks now and reports a failure in the state; absent while there is no updater. */
	check?: () => Promise<void>;
	/** Downloads and installs the found update; absent while there is no updater. */
	install?: () => Promise<void>;
}

/** No updater: idle, never checked, nothing to offer. */
export const inertUpdater: UpdaterPort = {
	state: readable<UpdaterState>({ kind: 'idle' }),
	lastCheck: readable<LastCheck>('jamais')
};

/** The updater the card reads; it may change after the card has read it. */
export const updaterPort = writable<UpdaterPort>(inertUpdater);

/** Installs the updater (its module does, at start); null puts the inert one back. */
export function setUpdaterPort(next: UpdaterPort | null): void {
	updaterPort.set(next ?? inertUpdater);
}

/** The state of whichever port is installed. */
export const portState: Readable<UpdaterState> = derived(updaterPort, (port, set) => port.state.subscribe(set));
/** The last check's outcome of whichever port is installed. */
export const portLastCheck: Readable<LastCheck> = derived(updaterPort, (port, set) => port.lastCheck.subscribe(set));

/** True while a check, download, installation or restart is under way. */
export const updaterBusy = (state: UpdaterState): boolean =>
	state.kind === 'checking' || state.kind === 'downloading' || state.kind === 'installing' || state.kind === 'ready';

/** The status line of the version card. */
export function updateStatusText(state: UpdaterState, lastCheck: LastCheck, t: Translate, locale = 'fr'): string {
	switch (state.kind) {
		case 'checking':
			return t('settings.update_checking');
		case 'available':
			return t('settings.update_available', { version: state.version });
		case 'downloading': {
			const text = t('settings.update_downloading');
			if (!state.total) return text;
			return `${text} ${formatPercent((state.downloaded * 100) / state.total, locale)}`;
		}
		case 'installing':
			return t('settings.update_installing');
		case 'ready':
			return t('settings.update_ready');
		case 'error':
			return t('settings.update_failed');
		case 'idle':
			if (lastCheck === 'a-jour') return t('settings.update_latest');
			if (lastCheck === 'maj') return t('settings.update_pending');
			if (lastCheck === 'echec') return t('settings.update_failed');
			return t('settings.update_unchecked');
	}
}
