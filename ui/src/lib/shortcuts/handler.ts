// The window-wide shortcut keys: a key pressed anywhere outside a field runs
// its action. Components handle their own keys first (a handled key arrives
// with its default prevented and is left alone).
import type { Readable } from 'svelte/store';
import { invoke } from '$lib/bridge';
import { toggleMini } from '$lib/player/compact';
import { playerService } from '$lib/player/service';
import { isEditable } from '$lib/startup/behaviours';
import { player } from '$lib/stores/player';
import { settingsStore } from '$lib/stores/settings';
import { volume } from '$lib/stores/volume';
import { comboFromEvent, effectiveShortcuts, lookupShortcut, readStoredShortcuts, type ShortcutAction, type ShortcutMap } from './shortcuts';

/** Seconds a seek key moves; percent a volume key moves. */
export const SEEK_STEP = 10;
export const VOLUME_STEP = 5;

/** Keys never act in a field, a list box or on a slider. */
export function keyBelongsToField(target: EventTarget | null): boolean {
	if (!(target instanceof Element)) return false;
	if (isEditable(target)) return true;
	return target.closest('select, [role="slider"]') !== null;
}

export const shortcutHandlers: Record<ShortcutAction, () => unknown> = {
	playPause: () => playerService.handleTogglePlay(),
	seekForward: () => playerService.seekTo((player.get().shownPosition || 0) + SEEK_STEP),
	seekBackward: () => playerService.seekTo(Math.max(0, (player.get().shownPosition || 0) - SEEK_STEP)),
	next: () => playerService.nextTrack(),
	previous: () => playerService.prevTrack(),
	volumeUp: () => volume.set(volume.get() + VOLUME_STEP),
	volumeDown: () => volume.set(volume.get() - VOLUME_STEP),
	mute: () => invoke('mute').then(() => volume.load()),
	search: () => document.querySelector<HTMLInputElement>('input[type="search"]')?.focus(),
	toggleMini: () => toggleMini()
};

/** The effective map, recomputed whenever the `shortcuts` setting changes. */
export function shortcutMapOf(settings: Readable<unknown> & { get(key: string): string | undefined }): Readable<ShortcutMap> {
	let stored: string | undefined;
	let map = effectiveShortcuts({});
	return {
		subscribe(run) {
			return settings.subscribe(() => {
				const value = settings.get('shortcuts');
				if (value !== stored) {
					stored = value;
					map = effectiveShortcuts(readStoredShortcuts(value));
				}
				run(map);
			});
		}
	};
}

/** Installs the handler on `target` for the window's life; the removal. */
export function installShortcuts(target: Window = window): () => void {
	let map = effectiveShortcuts({});
	const stop = shortcutMapOf(settingsStore).subscribe((m) => (map = m));
	const onKey = (event: KeyboardEvent) => {
		if (event.defaultPrevented || event.isComposing || keyBelongsToField(event.target)) return;
		const combo = comboFromEvent(event);
		const action = combo ? lookupShortcut(map, combo) : null;
		if (!action) return;
		event.preventDefault();
		Promise.resolve()
			.then(shortcutHandlers[action])
			.catch((e) => console.warn(`[raccourcis] ${action} :`, e));
	};
	target.addEventListener('keydown', onKey);
	return () => {
		target.removeEventListener('keydown', onKey);
		stop();
	};
}
