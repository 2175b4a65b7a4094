// The source switcher's entries: this computer, each enabled server, then all sources.
import type { Library } from '$lib/stores/library';
import type { Server } from '$lib/stores/servers';
import type { Source } from '$lib/stores/sources';

export type EntryTone = 'green' | 'sky' | 'violet';

export interface SourceEntry {
	key: Source;
	/** A dictionary key for this computer and all sources, else the server's name. */
	label: { key: string } | { text: string };
	icon: string;
	tone: EntryTone;
	serverId: number | null;
	/** The libraries counted on the detail line (all of them for "all"). */
	libraries: number;
	tracks: number;
	/** Known unreachable: the detail line says so. */
	unreachable: boolean;
}

export function sourceEntries(
	servers: readonly Server[],
	libraries: readonly Pick<Library, 'id' | 'server_id' | 'total_tracks'>[],
	online: Readonly<Record<number, boolean>>,
	tracksOf: (library: Pick<Library, 'id' | 'total_tracks'>) => number
): SourceEntry[] {
	const of = (id: number) => libraries.filter((l) => (l.server_id ?? 0) === id);
	const sum = (list: readonly Pick<Library, 'id' | 'total_tracks'>[]) => list.reduce((n, l) => n + tracksOf(l), 0);
	const local = of(0);
	return [
		{ key: 0, label: { key: 'sources.local' }, icon: 'lucide:monitor', tone: 'green', serverId: null, libraries: local.length, tracks: sum(local), unreachable: false },
		...servers
			.filter((s) => s.enabled)
			.map((s): SourceEntry => {
				const own = of(s.id);
				return {
					key: s.id,
					label: { text: s.name },
					icon: s.kind === 'dlna' ? 'lucide:server' : 'lucide:cloud',
					tone: 'sky',
					serverId: s.id,
					libraries: own.length,
					tracks: sum(own),
					unreachable: online[s.id] === false
				};
			}),
		{ key: 'all', label: { key: 'sources.all' }, icon: 'lucide:layers', tone: 'violet', serverId: null, libraries: libraries.length, tracks: sum(libraries), unreachable: false }
	];
}
