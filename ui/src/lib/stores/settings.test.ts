import { get } from 'svelte/store';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { deferred, installFakePage, settle, type Answer, type FakePage } from '$lib/testing/fake-page';

const WAIT = { timeout: 30_000, interval: 20 };

async function load(options: Parameters<typeof installFakePage>[0] = {}) {
	const page = installFakePage(options);
	vi.resetModules();
	const settings = await import('./settings');
	const { toasts } = await import('./toasts');
	const { reportFailure } = await import('./failure-toast');
	settings.setFailureReporter(reportFailure);
	return { page, ...settings, toasts };
}

const ok = () => null;
const answering = (extra: Record<string, Answer> = {}): Record<string, Answer> => ({
	set_setting: ok,
	get_light_effects_auto: () => ({ light: false, reason: null }),
	get_platform_features: () => ({ flatpak: false, exclusive: true }),
	'plugin:autostart|is_enabled': () => false,
	...extra
});

const writes = (page: FakePage) => page.calls.filter((c) => c.name === 'set_setting').map((c) => c.args);

afterEach(() => vi.restoreAllMocks());

describe('loading', () => {
	it('keeps only the known keys of the backend', async () => {
		const { page, settingsStore } = await load({
			commands: answering({
				get_all_settings: () => ({ language: 'de', theme: 'light', network_player_id: 'uuid:1', gapless: 'false' })
			})
		});
		await settingsStore.init();
		const map = get(settingsStore) as Record<string, string>;
		expect(map.language).toBe('de');
		expect(map.theme).toBe('light');
		expect(map.gapless).toBe('false');
		expect('network_player_id' in map).toBe(false);
		expect(map.contrast).toBe('normal');
		expect(writes(page)).toEqual([]);
	});

	it('stores the system language on a first start', async () => {
		const { page, settingsStore } = await load({
			languages: ['pt-BR', 'de-AT'],
			commands: answering({ get_all_settings: () => ({}) })
		});
		await settingsStore.init();
		await settle();
		expect(settingsStore.get('language')).toBe('de');
		expect(writes(page)).toEqual([{ key: 'language', value: 'de' }]);
	});

	it('falls back to English when no preferred language is spoken', async () => {
		const { page, settingsStore } = await load({
			languages: ['pt-BR'],
			commands: answering({ get_all_settings: () => ({ unknown_key: 'x' }) })
		});
		await settingsStore.init();
		await settle();
		expect(writes(page)).toEqual([{ key: 'language', value: 'en' }]);
	});

	it('stores French when older settings have no language', async () => {
		const { page, settingsStore } = await load({
			languages: ['en-US'],
			commands: answering({ get_all_settings: () => ({ theme: 'dark' }) })
		});
		await settingsStore.init();
		await settle();
		expect(writes(page)).toEqual([{ key: 'language', value: 'fr' }]);
	});

	it('applies the stored look and asks the platform once', async () => {
		const { page, settingsStore } = await load({
			commands: answering({
				get_all_settings: () => ({ language: 'fr', theme: 'dark', contrast: 'high', show_favorites: 'false', visual_effects: 'light' })
			})
		});
		await settingsStore.init();
		expect(page.root.classes.has('dark')).toBe(true);
		expect(page.root.getAttribute('data-contrast')).toBe('high');
		expect(page.root.getAttribute('data-favoris')).toBe('off');
		expect(page.root.getAttribute('data-effets')).toBe('legers');
		expect(page.storage.get('kalvestra:theme')).toBe('dark');
		expect(page.names()).toEqual(['get_all_settings', 'get_platform_features', 'plugin:autostart|is_enabled']);
	});

	it('runs on the defaults when the backend cannot be reached', async () => {
		const error = vi.spyOn(console, 'error').mockImplementation(() => {});
		const { page, settingsStore, settingsDefaults, settingsLoaded } = await load({ commands: {} });
		await expect(settingsStore.init()).resolves.toBeUndefined();
		expect(get(settingsStore)).toEqual(settingsDefaults);
		expect(get(settingsLoaded)).toBe(false);
		expect(page.names()).toEqual(['get_all_settings']);
		expect(page.storage.size).toBe(0);
		expect(page.root.classes.size + page.root.attrs.size).toBe(0);
		expect(error).toHaveBeenCalledWith('[settingsStore] Failed to load settings', 'Command get_all_settings not found');
	});

	it('shows the system autostart entry outside a sandbox without writing it', async () => {
		const { page, settingsStore } = await load({
			commands: answering({
				get_all_settings: () => ({ language: 'fr', auto_start: 'false' }),
				'plugin:autostart|is_enabled': () => true
			})
		});
		await settingsStore.init();
		expect(settingsStore.get('auto_start')).toBe('true');
		expect(writes(page)).toEqual([]);
	});

	it('keeps the stored autostart inside a sandbox', async () => {
		const { page, settingsStore, platformFeatures } = await load({
			commands: answering({
				get_all_settings: () => ({ language: 'fr', auto_start: 'true' }),
				get_platform_features: () => ({ flatpak: true, exclusive: false })
			})
		});
		await settingsStore.init();
		expect(settingsStore.get('auto_start')).toBe('true');
		expect(page.names()).not.toContain('plugin:autostart|is_enabled');
		expect(get(platformFeatures)).toEqual({ flatpak: true, exclusive: false });
	});

	it('warns when autostart cannot be checked', async () => {
		const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
		const { settingsStore } = await load({
			commands: { ...answering({ get_all_settings: () => ({ language: 'fr', auto_start: 'true' }) }), 'plugin:autostart|is_enabled': () => { throw 'Command plugin:autostart|is_enabled not found'; } }
		});
		await settingsStore.init();
		expect(settingsStore.get('auto_start')).toBe('true');
		expect(warn).toHaveBeenCalledWith('[settings] Impossible de vérifier autostart:', 'Command plugin:autostart|is_enabled not found');
	});
});

describe('platform report', () => {
	it('is asked once and shared', async () => {
		const { page, loadPlatformFeatures } = await load({ commands: { get_platform_features: () => ({ flatpak: true, exclusive: true }) } });
		const [a, b] = await Promise.all([loadPlatformFeatures(), loadPlatformFeatures()]);
		expect(a).toEqual({ flatpak: true, exclusive: true });
		expect(b).toBe(a);
		expect(page.names()).toEqual(['get_platform_features']);
	});

	it('answers the defaults on failure', async () => {
		const { loadPlatformFeatures, platformFeatures } = await load({ commands: {} });
		expect(await loadPlatformFeatures()).toEqual({ flatpak: false, exclusive: true });
		expect(get(platformFeatures)).toEqual({ flatpak: false, exclusive: true });
	});

	it('reads a failed reduced-effects verdict as full effects', async () => {
		const { getLightEffectsAuto } = await load({ commands: {} });
		expect(await getLightEffectsAuto()).toEqual({ light: false, reason: null });
	});
});

describe('changing a key', () => {
	it('updates the map before storing', async () => {
		const write = deferred();
		const { settingsStore } = await load({ commands: { set_setting: () => write.promise } });
		const seen: string[] = [];
		settingsStore.subscribe((m) => seen.push(m.theme));
		const done = settingsStore.set('theme', 'light');
		expect(settingsStore.get('theme')).toBe('light');
		expect(seen.at(-1)).toBe('light');
		write.resolve(null);
		await done;
	});

	const toggles: [string | undefined, string][] = [
		['true', 'false'],
		['false', 'true'],
		['', 'true'],
		['yes', 'true'],
		[undefined, 'true']
	];
	for (const [from, to] of toggles) {
		it(`toggle turns ${JSON.stringify(from)} into ${to}`, async () => {
			const { settingsStore } = await load({
				commands: answering({ get_all_settings: () => (from === undefined ? { language: 'fr' } : { language: 'fr', scan_on_startup: from }) })
			});
			await settingsStore.init();
			if (from === undefined) {
				// a key the backend never had keeps its default ("false") and toggles on
				expect(settingsStore.get('scan_on_startup')).toBe('false');
			}
			await settingsStore.toggle('scan_on_startup');
			expect(settingsStore.get('scan_on_startup')).toBe(to);
		});
	}

	// The output preferences' owner is the player service, which installs them when it is created.
	const effects: { key: string; value: string; call: [string, Record<string, unknown>]; owner?: string }[] = [
		{ key: 'gapless', value: 'false', call: ['set_gapless', { enabled: false }] },
		{ key: 'gapless', value: 'no', call: ['set_gapless', { enabled: true }] },
		{ key: 'podcasts', value: 'true', call: ['set_podcasts_enabled', { enabled: true }] },
		{ key: 'radios', value: 'yes', call: ['set_radios_enabled', { enabled: false }] },
		{ key: 'wasapi_exclusive', value: 'true', call: ['set_wasapi_exclusive_preference', { enabled: true }], owner: 'player' },
		{ key: 'dsd_dop', value: 'false', call: ['set_dop_preference', { enabled: false }], owner: 'player' },
		{ key: 'auto_start', value: 'true', call: ['plugin:autostart|enable', {}] },
		{ key: 'auto_start', value: 'false', call: ['plugin:autostart|disable', {}] }
	];
	for (const e of effects) {
		it(`${e.key} = ${e.value} writes, then sends ${e.call[0]}`, async () => {
			const { page, settingsStore } = await load({ commands: { set_setting: ok, [e.call[0]]: ok } });
			if (e.owner) await import('$lib/player/service');
			await settingsStore.set(e.key as never, e.value);
			expect(page.calls).toEqual([
				{ name: 'set_setting', args: { key: e.key, value: e.value } },
				{ name: e.call[0], args: e.call[1] }
			]);
		});
	}

	it('asks the portal for autostart inside a sandbox', async () => {
		const { page, settingsStore, loadPlatformFeatures } = await load({
			commands: { set_setting: ok, get_platform_features: () => ({ flatpak: true, exclusive: true }), set_autostart_portal: ok }
		});
		await loadPlatformFeatures();
		await settingsStore.set('auto_start', 'true');
		expect(page.calls.at(-1)).toEqual({ name: 'set_autostart_portal', args: { enabled: true } });
	});

	it('applies the look keys at once', async () => {
		const { page, settingsStore } = await load({ commands: { set_setting: ok } });
		await settingsStore.set('theme', 'dark');
		await settingsStore.set('contrast', 'high');
		await settingsStore.set('show_favorites', 'false');
		await settingsStore.set('visual_effects', 'light');
		expect(page.root.classes.has('dark')).toBe(true);
		expect(page.root.getAttribute('data-contrast')).toBe('high');
		expect(page.root.getAttribute('data-favoris')).toBe('off');
		expect(page.root.getAttribute('data-effets')).toBe('legers');
	});

	it('logs a failed action and keeps the value', async () => {
		const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
		const { settingsStore } = await load({ commands: { set_setting: ok } });
		await settingsStore.set('gapless', 'false');
		expect(settingsStore.get('gapless')).toBe('false');
		expect(warn).toHaveBeenCalledWith('[settings] Erreur sync gapless:', 'Command set_gapless not found');
	});
});

describe('writes of one key', () => {
	it('run one after the other, skipping a value overtaken while it waited', async () => {
		const first = deferred();
		let n = 0;
		const { page, settingsStore } = await load({
			commands: { set_setting: () => (n++ === 0 ? first.promise : null), set_gapless: ok }
		});
		const a = settingsStore.set('gapless', 'false');
		const b = settingsStore.set('gapless', 'true');
		const c = settingsStore.set('gapless', 'false');
		expect(settingsStore.get('gapless')).toBe('false');
		await settle();
		expect(page.names()).toEqual(['set_setting']);
		first.resolve(null);
		await Promise.all([a, b, c]);
		expect(page.calls).toEqual([
			{ name: 'set_setting', args: { key: 'gapless', value: 'false' } },
			{ name: 'set_gapless', args: { enabled: false } },
			{ name: 'set_setting', args: { key: 'gapless', value: 'false' } },
			{ name: 'set_gapless', args: { enabled: false } }
		]);
	});

	it('resolve an overtaken call once the newer value is stored', async () => {
		const first = deferred();
		const second = deferred();
		let n = 0;
		const { settingsStore } = await load({
			commands: { set_setting: () => (n++ === 0 ? first.promise : second.promise) }
		});
		let overtakenDone = false;
		void settingsStore.set('theme', 'light');
		void settingsStore.set('theme', 'auto').then(() => (overtakenDone = true));
		const last = settingsStore.set('theme', 'dark');
		first.resolve(null);
		await settle();
		expect(overtakenDone).toBe(false);
		second.resolve(null);
		await last;
		expect(overtakenDone).toBe(true);
	});

	it('of other keys do not wait for each other', async () => {
		const slow = deferred();
		const { page, settingsStore } = await load({
			commands: { set_setting: (args) => (args.key === 'theme' ? slow.promise : null) }
		});
		void settingsStore.set('theme', 'light');
		await settingsStore.set('language', 'en');
		expect(page.calls.map((c) => c.args.key)).toEqual(['theme', 'language']);
		slow.resolve(null);
	});
});

describe('a failed write', () => {
	it('is told once per key and burst, titled "Erreur", and its action still runs', async () => {
		vi.spyOn(console, 'error').mockImplementation(() => {});
		const gate = deferred();
		let n = 0;
		const { page, settingsStore, toasts } = await load({
			commands: {
				set_setting: () => (n++ === 0 ? gate.promise.then(() => Promise.reject('Failed to set setting: disk I/O error')) : Promise.reject('Failed to set setting: disk I/O error')),
				set_gapless: ok
			}
		});
		const a = settingsStore.set('gapless', 'false');
		const b = settingsStore.set('gapless', 'true');
		gate.resolve(null);
		await Promise.all([a, b]);
		await vi.waitFor(() => expect(get(toasts)).toHaveLength(1), WAIT);
		await settle();
		expect(settingsStore.get('gapless')).toBe('true');
		expect(page.names()).toEqual(['set_setting', 'set_gapless', 'set_setting', 'set_gapless']);
		expect(get(toasts)).toEqual([
			{ id: 0, type: 'error', title: 'Erreur', message: 'Failed to set setting: disk I/O error', duration: 2500 }
		]);
		await settingsStore.set('gapless', 'false');
		await vi.waitFor(() => expect(get(toasts)).toHaveLength(2), WAIT);
	});

	it('of two keys shows one toast each', async () => {
		vi.spyOn(console, 'error').mockImplementation(() => {});
		const { settingsStore, toasts } = await load({ commands: { set_setting: () => Promise.reject('Failed to set setting: locked') } });
		await Promise.all([settingsStore.set('theme', 'light'), settingsStore.set('contrast', 'high')]);
		await vi.waitFor(() => expect(get(toasts)).toHaveLength(2), WAIT);
		expect(get(toasts).map((t) => t.message)).toEqual(['Failed to set setting: locked', 'Failed to set setting: locked']);
	});

	it('takes its title from the chosen language', async () => {
		vi.spyOn(console, 'error').mockImplementation(() => {});
		const { settingsStore, toasts } = await load({ commands: { set_setting: () => Promise.reject('nope') } });
		await settingsStore.set('language', 'en');
		await vi.waitFor(() => expect(get(toasts)).toHaveLength(1), WAIT);
		expect(get(toasts)[0].title).toBe('Error');
	});
});
