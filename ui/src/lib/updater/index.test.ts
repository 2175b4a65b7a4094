import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { get } from 'svelte/store';
import { installFakePage } from '$lib/testing/fake-page';

beforeEach(() => {
	vi.resetModules();
	vi.useFakeTimers();
	vi.spyOn(console, 'warn').mockImplementation(() => {});
});
afterEach(() => {
	vi.useRealTimers();
	vi.restoreAllMocks();
});

describe('the updater module at start-up', () => {
	it.each<[string, boolean, () => unknown]>([
		['names no server', false, () => Promise.reject('updater_not_configured')],
		['has a server with nothing new', true, () => null],
		['has a server out of reach', true, () => Promise.reject('serveur de mises à jour injoignable')]
	])('a build that %s installs the port after the first check: %s', async (_, installed, check) => {
		installFakePage({ commands: { 'plugin:updater|check': check } });
		const settings = await import('$lib/settings/updater');
		const frame = await import('$lib/frame/slots');
		const module = await import('./index');
		module.startUpdater(5_000);
		expect(get(frame.frameSlots).updaterBanner).toBeDefined();
		await vi.advanceTimersByTimeAsync(4_999);
		expect(get(settings.updaterPort)).toBe(settings.inertUpdater);
		await vi.advanceTimersByTimeAsync(1);
		expect(get(settings.updaterPort) === module.updater.port).toBe(installed);
		if (!installed) {
			expect(get(settings.portLastCheck)).toBe('jamais');
			expect(get(settings.updaterPort).check).toBeUndefined();
		}
	});
});
