import { writable } from 'svelte/store';

/** The path (with its query) of the last page shown outside `/settings`; "/" at first. */
export const lastOutsideSettingsPath = writable('/');

export function isSettingsPath(pathname: string): boolean {
	return pathname === '/settings' || pathname.startsWith('/settings/');
}

/** Records a finished navigation; pages under `/settings` leave the last outside path alone. */
export function recordNavigation(pathname: string, search: string): void {
	if (!isSettingsPath(pathname)) lastOutsideSettingsPath.set(pathname + search);
}

/**
 * The page area's section key: every settings page shares "/settings", every page of one
 * library shares "/library/" and its id, any other page is its own path.
 */
export function sectionKey(pathname: string, params: Readonly<Record<string, string>> = {}): string {
	if (isSettingsPath(pathname)) return '/settings';
	if (pathname.startsWith('/library/')) {
		const id = params.library_id ?? pathname.slice('/library/'.length).split('/')[0];
		return '/library/' + id;
	}
	return pathname;
}
