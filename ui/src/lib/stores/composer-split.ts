// The backend's composer rules, loaded the first time a composer credit is shown and again after
// every artist check; a failed load keeps what was there (at first the empty rules).
import { writable } from 'svelte/store';
import { invoke, listen } from '$lib/bridge';
import { EMPTY_COMPOSER_SPLIT, type ComposerSplitConfig } from '$lib/components/library/composer-split';

export const composerSplit = writable<ComposerSplitConfig>(EMPTY_COMPOSER_SPLIT);

let started = false;

function valid(value: unknown): value is ComposerSplitConfig {
	if (!value || typeof value !== 'object') return false;
	const { junk, rules } = value as Record<string, unknown>;
	return Array.isArray(junk) && !!rules && typeof rules === 'object' && !Array.isArray(rules);
}

/** Loads the rules; a failure is logged and changes nothing. */
export async function reloadComposerSplit(): Promise<void> {
	try {
		const config = await invoke('composer_split_config');
		if (valid(config)) composerSplit.set({ junk: config.junk, rules: config.rules });
		else console.warn('[compositeurs] règles illisibles :', config);
	} catch (e) {
		console.warn('[compositeurs] règles indisponibles :', e);
	}
}

/** The first call loads the rules and follows "artist-check-done"; later calls do nothing. */
export function startComposerSplit(): void {
	if (started) return;
	started = true;
	void reloadComposerSplit();
	listen('artist-check-done', () => void reloadComposerSplit()).catch((e) =>
		console.warn('[compositeurs] écoute de artist-check-done impossible :', e)
	);
}
