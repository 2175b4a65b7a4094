// The current source (this computer, one media server, or all of them), the filter the
// source-aware lists send, the libraries it shows, and the selection that follows it.
import type { Library } from './library';
import type { Server } from './servers';

export type Source = 'all' | number;

/** The stored `current_source`: "all", an id, or 0 for any other text. */
export function storedSource(text: string | null | undefined): Source {
	if (text === 'all') return 'all';
	return text && /^[0-9]+$/.test(text) && Number.isSafeInteger(Number(text)) ? Number(text) : 0;
}

export const activeServers = (servers: readonly Server[]): Server[] => servers.filter((s) => s.enabled);

/** The source in force: the stored one, unless the loaded servers no longer offer it. */
export function currentSourceOf(stored: string | null | undefined, servers: readonly Server[], loaded: boolean): Source {
	const source = storedSource(stored);
	if (!loaded || source === 0) return source;
	const active = activeServers(servers);
	if (source === 'all') return active.length > 0 ? 'all' : 0;
	return active.some((s) => s.id === source) ? source : 0;
}

/** What source-aware commands send as `sourceId`: null for every source, else the source. */
export function sourceFilterOf(source: Source, servers: readonly Server[]): number | null {
	return source === 'all' || activeServers(servers).length === 0 ? null : source;
}

export function visibleLibrariesOf<L extends Pick<Library, 'server_id'>>(libraries: readonly L[], source: Source): L[] {
	return source === 'all' ? [...libraries] : libraries.filter((l) => (l.server_id ?? 0) === source);
}

/** The library to select instead of `selected`, or null when the selection stands. */
export function selectionFix<L extends Pick<Library, 'id' | 'is_default'>>(visible: readonly L[], selected: L | null): L | null {
	if (visible.length === 0 || (selected && visible.some((l) => l.id === selected.id))) return null;
	return visible.find((l) => l.is_default) ?? visible[0];
}
