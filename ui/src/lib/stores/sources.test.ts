import { describe, expect, it } from 'vitest';
import { badgeState } from '$lib/components/sources/badge';
import { sourceEntries } from '$lib/components/sources/entries';
import type { Server } from './servers';
import { currentSourceOf, selectionFix, sourceFilterOf, storedSource, visibleLibrariesOf, type Source } from './sources';

const server = (id: number, enabled = true, kind = 'subsonic'): Server =>
	({ id, name: `S${id}`, kind, enabled, libraries: [] }) as unknown as Server;
const lib = (id: number, server_id: number | null, is_default = false, total_tracks = 10) => ({ id, server_id, is_default, total_tracks });

describe('the current source', () => {
	const servers = [server(3), server(4, false)];
	it.each([
		// stored, servers loaded, servers, current
		['all', false, servers, 'all'],
		['all', true, servers, 'all'],
		['all', true, [server(3, false)], 0],
		['3', true, servers, 3],
		['4', true, servers, 0],
		['4', false, servers, 4],
		['9', true, servers, 0],
		['0', true, servers, 0],
		['abc', false, servers, 0],
		['abc', true, servers, 0],
		['-3', true, servers, 0],
		['', true, servers, 0]
	] as [string, boolean, Server[], Source][])('stored %s, loaded %s', (stored, loaded, list, expected) => {
		expect(currentSourceOf(stored, list, loaded)).toBe(expected);
	});

	it('reads any text but "all" and a number as this computer', () => {
		expect([storedSource('all'), storedSource('12'), storedSource('1.5'), storedSource(null)]).toEqual(['all', 12, 0, 0]);
	});

	it.each([
		['all', [server(3)], null],
		[0, [server(3)], 0],
		[3, [server(3)], 3],
		[0, [server(3, false)], null],
		[0, [], null]
	] as [Source, Server[], number | null][])('the filter of %s', (source, list, expected) => {
		expect(sourceFilterOf(source, list)).toBe(expected);
	});
});

describe('visible libraries and the selection', () => {
	const libraries = [lib(1, null), lib(2, null, true), lib(5, 3), lib(6, 3, true), lib(7, 4)];
	it.each([
		['all', [1, 2, 5, 6, 7]],
		[0, [1, 2]],
		[3, [5, 6]],
		[9, []]
	] as [Source, number[]][])('source %s shows %j', (source, ids) => {
		expect(visibleLibrariesOf(libraries, source).map((l) => l.id)).toEqual(ids);
	});

	it.each([
		// visible, selected, chosen instead (null: kept)
		[[lib(5, 3), lib(6, 3, true)], lib(1, null), 6],
		[[lib(5, 3), lib(6, 3)], lib(1, null), 5],
		[[lib(5, 3), lib(6, 3)], null, 5],
		[[lib(5, 3), lib(6, 3, true)], lib(5, 3), null],
		[[], lib(1, null), null]
	])('%#', (visible, selected, expected) => {
		expect(selectionFix(visible, selected)?.id ?? null).toBe(expected);
	});
});

describe('the source badge', () => {
	const base = { serverId: 3 as number | null, ready: false, pending: false, online: undefined as boolean | undefined, label: false, source: 0 as Source };
	it.each([
		[{ serverId: null }, null],
		[{ source: 3 }, null],
		[{ source: 3, label: true }, 'streamed'],
		[{ source: 3, pending: true }, 'pending'],
		[{}, 'streamed'],
		[{ source: 'all' }, 'streamed'],
		[{ online: false }, 'unreachable'],
		[{ online: false, ready: true }, 'kept'],
		[{ online: false, ready: true, source: 3 }, 'kept'],
		[{ online: true, pending: true }, 'pending']
	] as [Partial<typeof base>, string | null][])('%j', (given, expected) => {
		expect(badgeState({ ...base, ...given })).toBe(expected);
	});
});

describe('the switcher entries', () => {
	it('this computer, the enabled servers, then all, with their libraries and tracks', () => {
		const entries = sourceEntries(
			[server(3), server(4, false), server(5, true, 'dlna')],
			[lib(1, null, false, 4), lib(5, 3, false, 7), lib(6, 3, false, 1), lib(8, 5, false, 2)],
			{ 3: true, 5: false },
			(l) => l.total_tracks + (l.id === 1 ? 10 : 0)
		);
		expect(entries.map((e) => [e.key, e.icon, e.libraries, e.tracks, e.unreachable])).toEqual([
			[0, 'lucide:monitor', 1, 14, false],
			[3, 'lucide:cloud', 2, 8, false],
			[5, 'lucide:server', 1, 2, true],
			['all', 'lucide:layers', 4, 24, false]
		]);
	});
});
