import { describe, expect, it } from 'vitest';
import { homeGenres, homePlaylists, recentlyAdded } from './lists';

describe('home shelves', () => {
	it('takes up to twelve playlists without mixes, pinned first, then newest', () => {
		const p = (id: number, created_at: string, pinned = false, is_mix = false) => ({ id, created_at, pinned, is_mix });
		const list = [p(1, '2026-01-01'), p(2, '2026-03-01'), p(3, '2025-01-01', true), p(4, '2026-05-01', false, true), p(5, '2026-02-01', true)];
		expect(homePlaylists(list).map((x) => x.id)).toEqual([5, 3, 2, 1]);
		expect(homePlaylists(Array.from({ length: 20 }, (_, i) => p(i, `2026-01-${String(i + 1).padStart(2, '0')}`)))).toHaveLength(12);
	});

	it('takes the six genres with the most tracks', () => {
		const g = (name: string, total_tracks: number) => ({ name, total_tracks });
		const list = [g('a', 5), g('b', 50), g('c', 7), g('d', 50), g('e', 1), g('f', 9), g('g', 3), g('h', 2)];
		expect(homeGenres(list).map((x) => x.name)).toEqual(['b', 'd', 'f', 'c', 'a', 'g']);
	});

	it('takes the six albums added last by their text', () => {
		const a = (id: string, created_at: string | null) => ({ id, created_at });
		const list = [a('1', '2026-01-02 10:00:00'), a('2', null), a('3', '2026-01-10 09:00:00'), a('4', '2026-01-02 11:00:00'), a('5', '2025-12-31'), a('6', '2026-01-01'), a('7', '2026-01-03')];
		expect(recentlyAdded(list).map((x) => x.id)).toEqual(['3', '7', '4', '1', '6', '5']);
	});
});
