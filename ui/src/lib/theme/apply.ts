// The look of the document: states of the root element that the style rules react to, each
// mirrored to local storage for the start page of the next run.
import { effetsLegers } from '$lib/stores/appearance';
import { getLightEffectsAuto } from '$lib/stores/platform';
import { removeStorage, writeStorage } from '$lib/storage';
import { ACCENT_PROPERTIES, accentShades, isCustomAccent } from './accent';

export const MIRROR_THEME = 'kalvestra:theme';
export const MIRROR_CONTRAST = 'kalvestra:contrast';
export const MIRROR_EFFECTS = 'kalvestra:effects';
export const MIRROR_ACCENT = 'kalvestra:accent';

const DARK_QUERY = '(prefers-color-scheme: dark)';

const root = () => document.documentElement;

let stopFollowingSystem: (() => void) | null = null;

/** "auto" follows the system's colour scheme; "dark" is dark; anything else is light. */
export function applyTheme(mode: string | null | undefined): void {
	const value = mode || 'auto';
	writeStorage(MIRROR_THEME, value);
	stopFollowingSystem?.();
	stopFollowingSystem = null;
	if (value === 'auto') {
		const query = window.matchMedia(DARK_QUERY);
		root().classList.toggle('dark', query.matches);
		const follow = (e: MediaQueryListEvent) => root().classList.toggle('dark', e.matches);
		query.addEventListener('change', follow);
		stopFollowingSystem = () => query.removeEventListener('change', follow);
	} else {
		root().classList.toggle('dark', value === 'dark');
	}
}

export function applyContrast(level: string | null | undefined): void {
	const value = level || 'normal';
	writeStorage(MIRROR_CONTRAST, value);
	if (value === 'high') root().setAttribute('data-contrast', 'high');
	else root().removeAttribute('data-contrast');
}

/**
 * Reduced effects are in force for "light", or for anything but "full" when the backend's
 * verdict says this machine is weak.
 */
export async function applyLightEffects(value: string | null | undefined): Promise<void> {
	let light = value === 'light';
	if (!light && value !== 'full') light = (await getLightEffectsAuto()).light;
	writeStorage(MIRROR_EFFECTS, light ? 'light' : 'full');
	if (light) root().setAttribute('data-effets', 'legers');
	else root().removeAttribute('data-effets');
	effetsLegers.set(light);
}

export function applyFavorites(shown: boolean): void {
	if (shown) root().removeAttribute('data-favoris');
	else root().setAttribute('data-favoris', 'off');
}

/** A custom accent sets its shades inline on the root; the default green (or junk) clears them. */
export function applyAccent(color: string | null | undefined): void {
	const el = root();
	for (const name of ACCENT_PROPERTIES) el.style.removeProperty(name);
	if (isCustomAccent(color)) {
		const shades = accentShades(color.toLowerCase());
		for (const [name, value] of Object.entries(shades)) el.style.setProperty(name, value);
		el.setAttribute('data-accent', '');
		writeStorage(MIRROR_ACCENT, JSON.stringify(shades));
	} else {
		el.removeAttribute('data-accent');
		removeStorage(MIRROR_ACCENT);
	}
}
