// The interface's single copy of the user's settings: loaded once at start, written back on
// every change, with the action some keys need when they change.
import { writable, get as read } from 'svelte/store';
import { autostart, errorText, invoke } from '$lib/bridge';
import { applyContrast, applyFavorites, applyLightEffects, applyTheme } from '$lib/theme/apply';
import { loadPlatformFeatures, platformFeatures } from './platform';
import { isSettingKey, settingsDefaults, systemLanguage, type SettingKey, type SettingsMap } from './settings-defaults';

export { settingsDefaults, settingIsOn, normalizeLibraryTabs, libraryTabsPosition } from './settings-defaults';
export type { SettingKey, SettingsMap } from './settings-defaults';
export { platformFeatures, loadPlatformFeatures, getLightEffectsAuto } from './platform';

/** The action a key needs after a change; it catches its own failures. */
export type Effect = (value: string) => void | Promise<void>;

/** Tells the user that a change could not be saved. */
export type FailureReporter = (message: string) => void;

const logFailure: FailureReporter = (message) => console.error('[settingsStore]', message);
let reportFailure: FailureReporter = logFailure;

/** Installs who tells the user of a failed save (the toasts, at start-up); null logs only. */
export function setFailureReporter(report: FailureReporter | null): void {
	reportFailure = report ?? logFailure;
}

/** Sends one boolean preference; the failure is logged, never thrown. */
function sendFlag(command: string, enabled: (value: string) => boolean, log: (e: unknown) => void): Effect {
	return async (value) => {
		try {
			await invoke(command, { enabled: enabled(value) });
		} catch (e) {
			log(e);
		}
	};
}

const isTrue = (value: string) => value === 'true';

/**
 * The action run after a key changed. Each catches its own failures; a failed action never
 * undoes the change. Keys whose owner sits above this store (the player, the media controls)
 * get theirs from it through `setSettingEffect`; keys without an owner yet have no entry.
 */
export const settingsEffects: Partial<Record<SettingKey, Effect>> = {
	auto_start: async (value) => {
		try {
			if (read(platformFeatures).flatpak) await invoke('set_autostart_portal', { enabled: value === 'true' });
			else if (value === 'true') await autostart.enable();
			else await autostart.disable();
		} catch (e) {
			console.error('[settings] Erreur autostart:', e);
		}
	},
	theme: (value) => applyTheme(value || 'auto'),
	contrast: (value) => applyContrast(value || 'normal'),
	show_favorites: (value) => applyFavorites(value !== 'false'),
	visual_effects: (value) => applyLightEffects(value),
	gapless: sendFlag('set_gapless', (value) => value !== 'false', (e) => console.warn('[settings] Erreur sync gapless:', e)),
	podcasts: sendFlag('set_podcasts_enabled', isTrue, (e) => console.error('[settings] Erreur podcasts:', e)),
	radios: sendFlag('set_radios_enabled', isTrue, (e) => console.error('[settings] Erreur radios:', e))
};

/** Installs the action of `key` (its owner does, when it is created); null removes it. */
export function setSettingEffect(key: SettingKey, effect: Effect | null): void {
	if (effect) settingsEffects[key] = effect;
	else delete settingsEffects[key];
}

interface Job {
	value: string;
	done: (() => void)[];
}

// Writes of one key run one after the other: the write, then the key's action. A value that a
// newer one overtakes while it waits is never written.
interface Lane {
	next: Job | null;
	reported: boolean;
}

function createSettingsStore() {
	let current: SettingsMap = { ...settingsDefaults };
	const map = writable<SettingsMap>(current);
	const lanes = new Map<string, Lane>();

	function put(key: string, value: string) {
		current = { ...current, [key]: value };
		map.set(current);
	}

	async function drain(key: string, lane: Lane, job: Job | null) {
		while (job) {
			try {
				await invoke('set_setting', { key, value: job.value });
			} catch (e) {
				console.error(`[settingsStore] Failed to save ${key}`, e);
				if (!lane.reported) {
					lane.reported = true;
					reportFailure(errorText(e));
				}
			}
			const effect = isSettingKey(key) ? settingsEffects[key] : undefined;
			if (effect) {
				try {
					await effect(job.value);
				} catch (e) {
					console.error(`[settingsStore] ${key} :`, e);
				}
			}
			for (const done of job.done) done();
			job = lane.next;
			lane.next = null;
		}
		lanes.delete(key);
	}

	/** Changes one key at once, then stores it and runs its action; resolves when both ended. */
	function set(key: SettingKey, value: string): Promise<void> {
		put(key, value);
		return new Promise((resolve) => {
			const lane = lanes.get(key);
			if (lane) {
				if (lane.next) {
					lane.next.value = value;
					lane.next.done.push(resolve);
				} else {
					lane.next = { value, done: [resolve] };
				}
				return;
			}
			const fresh: Lane = { next: null, reported: false };
			lanes.set(key, fresh);
			void drain(key, fresh, { value, done: [resolve] });
		});
	}

	/** Loads the backend's settings and applies the look; never fails towards its caller. */
	async function init(): Promise<void> {
		let answer: unknown;
		try {
			answer = await invoke('get_all_settings');
		} catch (e) {
			console.error('[settingsStore] Failed to load settings', e);
			return;
		}
		try {
			const pairs = answer && typeof answer === 'object' ? (answer as Record<string, unknown>) : {};
			const next = { ...current };
			let known = 0;
			for (const [key, value] of Object.entries(pairs)) {
				if (!isSettingKey(key) || typeof value !== 'string') continue;
				next[key] = value;
				known++;
			}
			current = next;
			map.set(current);
			settingsLoaded.set(true);
			if (!Object.prototype.hasOwnProperty.call(pairs, 'language')) {
				const language =
					known === 0 ? systemLanguage(navigator.languages ?? [], navigator.language) : settingsDefaults.language;
				void set('language', language);
			}
			applyTheme(current.theme || 'auto');
			applyContrast(current.contrast || 'normal');
			applyFavorites(current.show_favorites !== 'false');
			await applyLightEffects(current.visual_effects);
		} catch (e) {
			console.error('[settingsStore] Failed to load settings', e);
			return;
		}
		try {
			const features = await loadPlatformFeatures();
			if (!features.flatpak) put('auto_start', (await autostart.isEnabled()) === true ? 'true' : 'false');
		} catch (e) {
			console.warn('[settings] Impossible de vérifier autostart:', e);
		}
	}

	return {
		subscribe: map.subscribe,
		init,
		set,
		/** The current value of one key, read synchronously. */
		get: (key: SettingKey | string): string | undefined => (current as Record<string, string>)[key],
		/** "false" when the value is exactly "true", else "true". */
		toggle: (key: SettingKey) => set(key, current[key] === 'true' ? 'false' : 'true')
	};
}

/** True once the backend's settings have been merged into the map. */
export const settingsLoaded = writable(false);

export const settingsStore = createSettingsStore();

/** The current value of the settings map (for code outside components). */
export const currentSettings = (): SettingsMap => read(settingsStore);
