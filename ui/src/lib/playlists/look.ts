// What a stored colour or icon may draw: stored text is drawn only when it is safe.
import collections from 'virtual:kv-icons';
import { DEFAULT_PLAYLIST_COLOR } from '$lib/stores/playlists';

/** The generic list icon drawn for an icon the compiled sets lack. */
export const GENERIC_PLAYLIST_ICON = 'lucide:list-music';

type ColorCheck = (value: string) => boolean;

function cssColorCheck(): ColorCheck | null {
	const css = (globalThis as { CSS?: { supports?: (p: string, v: string) => boolean } }).CSS;
	return typeof css?.supports === 'function' ? (v) => css.supports!('color', v) : null;
}

/** `color` when CSS reads it as a colour, else `fallback`; without CSS at hand only hex colours pass. */
export function safeColor(color: string | null | undefined, fallback: string = DEFAULT_PLAYLIST_COLOR, check: ColorCheck | null = cssColorCheck()): string {
	if (!color) return fallback;
	const ok = check ? check(color) : /^#(?:[0-9a-f]{3,4}|[0-9a-f]{6}|[0-9a-f]{8})$/i.test(color);
	return ok ? color : fallback;
}

let compiled: Set<string> | null = null;

/** Every "set:name" the compiled icon sets hold, aliases included. */
function compiledIcons(): Set<string> {
	if (!compiled) {
		compiled = new Set();
		for (const set of collections) {
			for (const name of Object.keys(set.icons ?? {})) compiled.add(`${set.prefix}:${name}`);
			for (const name of Object.keys(set.aliases ?? {})) compiled.add(`${set.prefix}:${name}`);
		}
	}
	return compiled;
}

/** `icon` when the compiled sets hold it, else the generic list icon. */
export function safeIcon(icon: string | null | undefined, has: (name: string) => boolean = (n) => compiledIcons().has(n)): string {
	return icon && has(icon) ? icon : GENERIC_PLAYLIST_ICON;
}
