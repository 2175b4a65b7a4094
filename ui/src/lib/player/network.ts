// The program's network-player store: bound to the bridge and the player, installed as the
// player's port, and following the `network_players` and `airplay` settings.
import { get } from 'svelte/store';
import { invoke, listen } from '$lib/bridge';
import { t } from '$lib/stores/locale';
import { asNetworkPort, createNetworkPlayerStore, type NetworkKind } from '$lib/stores/network-players';
import { player } from '$lib/stores/player';
import { setSettingEffect } from '$lib/stores/settings';
import { toasts } from '$lib/stores/toasts';
import { volume } from '$lib/stores/volume';
import { setNetworkPlayers } from './neighbours';
import { applyOutputChange } from './output-change';
import { playbackPipelineStore } from './pipeline';

export const networkPlayerStore = createNetworkPlayerStore({
	call: (command, args) => invoke(command, args ?? {}),
	listen: (event, handler) => listen(event, handler),
	applyOutputChange,
	afterChange: async () => {
		playbackPipelineStore.set(null);
		await volume.load();
	},
	endPlayer: () => player.update({ status: 'ended', isPreparing: false }),
	errorToast: (title, message) => toasts.push({ type: 'error', title: get(t)(title), message })
});

const follow = (kind: NetworkKind) => async (value: string) => {
	try {
		await networkPlayerStore.setEnabled(kind, value === 'true');
	} catch (e) {
		console.error(`[réseau] ${kind} :`, e);
	}
};

/** The port and the two settings' actions; the result takes them back. */
export function installNetworkPlayers(): () => void {
	const removePort = setNetworkPlayers(asNetworkPort(networkPlayerStore));
	setSettingEffect('network_players', follow('upnp'));
	setSettingEffect('airplay', follow('airplay'));
	return () => {
		setSettingEffect('network_players', null);
		setSettingEffect('airplay', null);
		removePort();
		networkPlayerStore.destroy();
	};
}
