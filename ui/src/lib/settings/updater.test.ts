import { describe, expect, it } from 'vitest';
import { get } from 'svelte/store';
import { translator } from '$lib/i18n/dictionary';
import { formatPercent } from '$lib/i18n/format';
import { inertUpdater, updateStatusText, updaterBusy, type LastCheck, type UpdaterState } from './updater';

const t = translator('fr');

describe('update status text', () => {
	it.each<[UpdaterState, LastCheck, string]>([
		[{ kind: 'checking' }, 'jamais', 'Vérification…'],
		[{ kind: 'available', version: '0.5.0' }, 'maj', 'Version 0.5.0 disponible'],
		[{ kind: 'downloading', version: '0.5.0', downloaded: 0, total: null }, 'maj', 'Téléchargement…'],
		[{ kind: 'downloading', version: '0.5.0', downloaded: 1, total: 3 }, 'maj', `Téléchargement… ${formatPercent(33, 'fr')}`],
		[{ kind: 'installing', version: '0.5.0' }, 'maj', 'Installation…'],
		[{ kind: 'ready', version: '0.5.0' }, 'maj', 'Redémarrage…'],
		[{ kind: 'error', message: 'réseau' }, 'echec', 'Vérification impossible'],
		[{ kind: 'idle' }, 'a-jour', 'À jour'],
		[{ kind: 'idle' }, 'maj', 'Mise à jour disponible'],
		[{ kind: 'idle' }, 'echec', 'Vérification impossible'],
		[{ kind: 'idle' }, 'jamais', 'Pas encore vérifié']
	])('%j after %s reads %s', (state, last, text) => {
		expect(updateStatusText(state, last, t)).toBe(text);
	});

	it('writes the percentage in the marks of the language', () => {
		const state: UpdaterState = { kind: 'downloading', version: '0.5.0', downloaded: 2, total: 5 };
		expect(updateStatusText(state, 'maj', translator('en'), 'en')).toBe('Downloading… 40%');
	});

	it.each<[UpdaterState['kind'], boolean]>([
		['idle', false],
		['checking', true],
		['available', false],
		['downloading', true],
		['installing', true],
		['ready', true],
		['error', false]
	])('%s busy: %s', (kind, busy) => {
		expect(updaterBusy({ kind, version: '1', downloaded: 0, total: null, message: '' } as UpdaterState)).toBe(busy);
	});

	it('the inert updater is idle, never checked, with nothing to offer', () => {
		expect(get(inertUpdater.state)).toEqual({ kind: 'idle' });
		expect(get(inertUpdater.lastCheck)).toBe('jamais');
		expect(inertUpdater.check).toBeUndefined();
		expect(inertUpdater.install).toBeUndefined();
	});
});
