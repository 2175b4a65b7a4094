// When to ask for support after an update, and the answers remembered across starts.
import { readStorage, writeStorage } from '$lib/storage';

export const SUPPORT_VERSION_KEY = 'kv-support-version';
export const SUPPORT_NEVER_KEY = 'kv-support-never';
export const PROMPT_DELAY_MS = 8_000;
export const PROMPT_AFTER_NEWS_MS = 30_000;

/** Never after "never"; a fresh installation stores the version and is not asked; else asked when the stored version differs. */
export function shouldAskSupport(version: string): boolean {
	if (readStorage(SUPPORT_NEVER_KEY) === '1') return false;
	const stored = readStorage(SUPPORT_VERSION_KEY);
	if (stored === null) {
		writeStorage(SUPPORT_VERSION_KEY, version);
		return false;
	}
	return stored !== version;
}

export function markSupportAnswered(version: string): void {
	writeStorage(SUPPORT_VERSION_KEY, version);
}

export function neverAskSupport(version: string): void {
	writeStorage(SUPPORT_NEVER_KEY, '1');
	writeStorage(SUPPORT_VERSION_KEY, version);
}

const LANGUAGE_PATHS = new Set(['en', 'es', 'it', 'de']);

/** The support section of the site in the interface language; empty without a site. */
export function supportUrl(site: string, language: string): string {
	if (site === '') return '';
	const base = site.replace(/\/+$/, '');
	return LANGUAGE_PATHS.has(language) ? `${base}/${language}/support` : `${base}/support`;
}

/** The prompt stays out of the updater banner's way. */
export function promptAllowed(updaterKind: string): boolean {
	return updaterKind === 'idle' || updaterKind === 'checking';
}
