import { get } from 'svelte/store';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { NetworkDevice } from '$lib/player/neighbours';
import { createNetworkPlayerStore, type NetworkKind } from './network-players';

const UPNP: NetworkDevice = { id: 'uuid:r1', name: 'Salon', kind: 'upnp', manufacturer: 'WiiM', model: 'Pro', ip: '10.0.0.2' };
const UPNP2: NetworkDevice = { id: 'uuid:r2', name: 'Bureau', kind: 'upnp', manufacturer: null, model: null, ip: '10.0.0.3' };
const AIR: NetworkDevice = { id: 'air:1', name: 'Onkyo', kind: 'airplay', manufacturer: null, model: null, ip: '10.0.0.4' };

type Handler = (m: { payload: unknown }) => void;

function setup(answers: Record<string, unknown>) {
	const log: string[] = [];
	const handlers = new Map<string, Handler>();
	const store = createNetworkPlayerStore({
		call: async <T>(command: string, args?: Record<string, unknown>) => {
			log.push(`${command} ${JSON.stringify(args ?? null)}`);
			const answer = answers[command];
			if (answer instanceof Error) throw answer.message;
			return answer as T;
		},
		listen: async (event, handler) => {
			handlers.set(event, handler);
			return () => handlers.delete(event);
		},
		applyOutputChange: async (change, options) => {
			log.push(`change replay=${options.replay}`);
			await change();
			log.push('change done');
		},
		afterChange: () => void log.push('chain cleared, volume read'),
		endPlayer: () => log.push('ended'),
		errorToast: (title, message) => log.push(`toast ${title}: ${message}`)
	});
	return { store, log, emit: (event: string, payload: unknown) => handlers.get(event)?.({ payload }) };
}

afterEach(() => vi.restoreAllMocks());

describe('networkPlayerStore', () => {
	it('init adds the former choice to the list once, and its events toast; an error ends the player', async () => {
		const s = setup({ network_player_selected: UPNP });
		await s.store.init();
		await s.store.init();
		expect(get(s.store)).toMatchObject({ selected: UPNP, renderers: [UPNP], searched: false });
		s.emit('network-player-lost', 'Salon ne répond plus');
		s.emit('network-player-error', '714 Illegal MIME-type');
		expect(s.log.filter((l) => !l.startsWith('network_player_selected'))).toEqual([
			'toast network_player.lost: Salon ne répond plus',
			'ended',
			'toast network_player.error: 714 Illegal MIME-type'
		]);
	});

	it('discover replaces the list and marks the search; a failure keeps the list', async () => {
		vi.spyOn(console, 'error').mockImplementation(() => {});
		const answers: Record<string, unknown> = { network_players_discover: [UPNP, AIR] };
		const s = setup(answers);
		await s.store.discover();
		expect(get(s.store)).toMatchObject({ renderers: [UPNP, AIR], searched: true, searching: false });
		answers.network_players_discover = new Error('pas de réseau');
		await s.store.discover();
		expect(get(s.store)).toMatchObject({ renderers: [UPNP, AIR], searching: false });
	});

	it('select runs in the output change, replaying, and keeps the answer', async () => {
		const s = setup({ network_player_select: UPNP });
		await s.store.select(UPNP.id);
		expect(s.log).toEqual(['change replay=true', `network_player_select {"id":"${UPNP.id}"}`, 'chain cleared, volume read', 'change done']);
		expect(s.store.isSelected()).toBe(true);
	});

	it('a null answer of the choice reads the chosen device back', async () => {
		const s = setup({ network_player_select: null, network_player_selected: UPNP });
		await s.store.select(UPNP.id);
		expect(get(s.store).selected).toEqual(UPNP);
		expect(s.log.filter((l) => l.startsWith('network_player'))).toEqual([`network_player_select {"id":"${UPNP.id}"}`, 'network_player_selected null']);
		await s.store.select(null);
		expect(get(s.store).selected).toBeNull();
	});

	// kind switched, the chosen device's kind (or none), whether the change replays, what stays listed.
	it.each([
		['airplay', 'airplay', true, [UPNP, UPNP2], null],
		['airplay', 'upnp', false, [UPNP, UPNP2], UPNP],
		['upnp', 'upnp', true, [AIR], null],
		['upnp', 'airplay', false, [AIR], AIR],
		['upnp', null, false, [AIR], null]
	] as [NetworkKind, string | null, boolean, NetworkDevice[], NetworkDevice | null][])(
		'disabling %s while %s is chosen',
		async (kind, chosenKind, replay, left, selected) => {
			const chosen = chosenKind === 'airplay' ? AIR : chosenKind === 'upnp' ? UPNP : null;
			const s = setup({ network_players_discover: [UPNP, UPNP2, AIR], network_player_select: chosen });
			await s.store.discover();
			if (chosen) await s.store.select(chosen.id);
			s.log.length = 0;
			await s.store.setEnabled(kind, false);
			const command = kind === 'airplay' ? 'set_airplay_enabled' : 'set_network_players_enabled';
			expect(s.log).toEqual([`change replay=${replay}`, `${command} {"enabled":false}`, 'chain cleared, volume read', 'change done']);
			expect(get(s.store)).toMatchObject({ renderers: left, selected, searched: false });
		}
	);

	it('enabling sends the command and clears the search, outside any output change', async () => {
		const s = setup({ network_players_discover: [UPNP] });
		await s.store.discover();
		s.log.length = 0;
		await s.store.setEnabled('airplay', true);
		expect(s.log).toEqual(['set_airplay_enabled {"enabled":true}']);
		expect(get(s.store)).toMatchObject({ renderers: [UPNP], searched: false });
	});
});
