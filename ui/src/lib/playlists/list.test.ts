import { describe, expect, it } from 'vitest';
import { filterActive, filterPlaylists, sortPlaylists, type PlaylistKind, type PlaylistSort } from './list';

const pl = (id: number, name: string, extra: Record<string, unknown> = {}) => ({
	id,
	name,
	description: null as string | null,
	is_smart: false,
	created_at: '2024-01-01',
	track_count: 0,
	position: id,
	...extra
});

describe('playlist sort', () => {
	const cases: [string, PlaylistSort, ReturnType<typeof pl>[], string[]][] = [
		['"The Cure" files under C', 'name', [pl(1, 'Dance'), pl(2, 'The Cure'), pl(3, 'Blues')], ['Blues', 'The Cure', 'Dance']],
		['"Été" files among the E names', 'name', [pl(1, 'Fado'), pl(2, 'Été'), pl(3, 'Disco'), pl(4, 'Electro')], ['Disco', 'Electro', 'Été', 'Fado']],
		['10 comes after 9', 'name', [pl(1, 'Mix 10'), pl(2, 'Mix 9')], ['Mix 9', 'Mix 10']],
		['recent: newest first, ties by name', 'recent', [pl(1, 'B', { created_at: '2024-01-01' }), pl(2, 'C', { created_at: '2024-03-01' }), pl(3, 'A', { created_at: '2024-01-01' })], ['C', 'A', 'B']],
		['size: largest first, ties by name', 'size', [pl(1, 'B', { track_count: 3 }), pl(2, 'A', { track_count: 3 }), pl(3, 'C', { track_count: 9 })], ['C', 'A', 'B']],
		['sidebar: position, ties by id descending', 'sidebar', [pl(1, 'A', { position: 1 }), pl(2, 'B', { position: 0 }), pl(3, 'C', { position: 1 })], ['B', 'C', 'A']]
	];
	it.each(cases)('%s', (_, sort, list, names) => {
		expect(sortPlaylists(list, sort, 'fr').map((p) => p.name)).toEqual(names);
	});
});

describe('playlist filter', () => {
	const list = [pl(1, 'Chill', { description: 'Soirée calme' }), pl(2, 'Workout', { is_smart: true }), pl(3, 'Jazz')];
	const cases: [string, string, PlaylistKind, number[], boolean][] = [
		['blanks with "toutes" are no filter', '   ', 'toutes', [1, 2, 3], false],
		['text matches the name, trimmed and lowercased', '  WORK ', 'toutes', [2], true],
		['text matches the description', 'calme', 'toutes', [1], true],
		['classic playlists only', '', 'classiques', [1, 3], true],
		['smart playlists only', '', 'auto', [2], true]
	];
	it.each(cases)('%s', (_, text, kind, ids, active) => {
		expect(filterPlaylists(list, text, kind).map((p) => p.id)).toEqual(ids);
		expect(filterActive(text, kind)).toBe(active);
	});
});
