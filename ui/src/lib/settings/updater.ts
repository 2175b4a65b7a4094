// What the settings' version card reads of the updater: its state, the last check's outcome,
// and the actions it may offer. Until the updater is built the port stays inert.
import { readable, type Readable } from 'svelte/store';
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

let port: UpdaterPort = inertUpdater;

/** The updater the card reads. */
export const updaterPort = (): UpdaterPort => port;

/** Installs the updater (its module does, at start); null puts the inert one back. */
export function setUpdaterPort(next: UpdaterPort | null): void {
	port = next ?? inertUpdater;
}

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
