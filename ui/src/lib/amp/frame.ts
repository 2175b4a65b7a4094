// The amplifier remote's pieces of the frame: the panel in its slot and the switch's action.
import AmpPanel from '$lib/components/amp/AmpPanel.svelte';
import { fillSlot } from '$lib/frame/slots';
import { ampRemoteStore } from '$lib/stores/amp-remote';
import { setSettingEffect } from '$lib/stores/settings';

/** Installs the pieces; the result removes them. */
export function installAmpFrame(): () => void {
	const clear = fillSlot('ampPanel', AmpPanel);
	setSettingEffect('amp_remote', async (value) => {
		try {
			await ampRemoteStore.setEnabled(value === 'true');
		} catch (e) {
			console.error('[settings] Erreur télécommande:', e);
		}
	});
	return () => {
		clear();
		setSettingEffect('amp_remote', null);
	};
}
