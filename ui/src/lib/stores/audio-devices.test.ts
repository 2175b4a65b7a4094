import { describe, expect, it } from 'vitest';
import { installFakePage } from '$lib/testing/fake-page';
import { createAudioDevices } from './audio-devices';

const DEVICES = [
	{ name: 'alsa_output.a', displayName: 'Speakers (Studio DAC)', isDefault: true, isSelected: false },
	{ name: 'alsa_output.b', displayName: 'Card, HDMI 0', isDefault: false, isSelected: false }
];

describe('output devices store', () => {
	it('loads once, keeps the list and says why when a refresh fails, and marks the active one', async () => {
		let fail = false;
		const page = installFakePage({
			commands: {
				get_output_devices: () => {
					if (fail) throw 'Aucun serveur de son';
					return DEVICES;
				}
			}
		});
		const store = createAudioDevices();
		await Promise.all([store.ensureLoaded(), store.ensureLoaded()]);
		expect(page.calls.filter((c) => c.name === 'get_output_devices')).toHaveLength(1);
		expect(store.get()).toMatchObject({ loaded: true, loading: false, error: null, activeDisplayName: 'Speakers (Studio DAC)' });
		store.setActive('Card, HDMI 0');
		await store.refresh();
		expect(store.get().activeDisplayName).toBe('Card, HDMI 0');
		fail = true;
		await store.refresh();
		expect(store.get()).toMatchObject({ error: 'Aucun serveur de son', loading: false, activeDisplayName: 'Card, HDMI 0' });
		expect(store.get().devices).toHaveLength(2);
		await store.ensureLoaded();
		expect(page.calls.filter((c) => c.name === 'get_output_devices')).toHaveLength(3);
	});
});
