import { afterEach, describe, expect, it, vi } from 'vitest';
import { installFakePage } from '$lib/testing/fake-page';
import { createVolume, muteToggle, volumeIcon } from './volume';

afterEach(() => vi.useRealTimers());

describe('volume store', () => {
	it('sends one set_volume once a drag from 80 to 20 rests for 50 ms', async () => {
		const page = installFakePage({ commands: { get_volume: () => 80, set_volume: () => null } });
		const volume = createVolume();
		expect(await volume.load()).toBe(80);
		vi.useFakeTimers();
		for (let level = 79; level >= 20; level--) {
			volume.set(level);
			vi.advanceTimersByTime(10);
		}
		expect(volume.get()).toBe(20);
		expect(page.calls.filter((c) => c.name === 'set_volume')).toEqual([]);
		vi.advanceTimersByTime(50);
		expect(page.calls.filter((c) => c.name === 'set_volume')).toEqual([{ name: 'set_volume', args: { volume: 20 } }]);
	});

	it('clamps and rounds, and keeps the level when the backend fails', async () => {
		installFakePage({ commands: {} });
		const error = vi.spyOn(console, 'error').mockImplementation(() => {});
		const volume = createVolume();
		await volume.load();
		expect(volume.get()).toBe(80);
		volume.set(120.4);
		expect(volume.get()).toBe(100);
		volume.set(-3);
		expect(volume.get()).toBe(0);
		volume.set(33.6);
		expect(volume.get()).toBe(34);
		error.mockRestore();
	});

	it('mutes and restores the remembered level', () => {
		expect(muteToggle(35, 80)).toEqual({ level: 0, remembered: 35 });
		expect(muteToggle(0, 35)).toEqual({ level: 35, remembered: 35 });
		expect(muteToggle(0, 0)).toEqual({ level: 80, remembered: 0 });
		expect([0, 49, 50].map(volumeIcon)).toEqual(['muted', 'low', 'high']);
	});
});
