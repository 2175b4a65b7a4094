import { describe, expect, it } from 'vitest';
import { moveSidebarEntry, orderSidebarEntries, parseSidebarOrder, playlistReorderAfterMove, sidebarEntryKeys } from './sidebar';

const pl = (id: number, pinned = true, is_mix = false) => ({ id, pinned, is_mix });
const store = [pl(1), pl(2), pl(3, false), pl(4, true, true), pl(5)];

describe('sidebar entries', () => {
	const cases: [string, Record<string, string>, string[]][] = [
		['pinned non-mix playlists, then liked and recent', {}, ['playlist:1', 'playlist:2', 'playlist:5', 'liked', 'recent']],
		['liked hidden with the favourites', { show_favorites: 'false' }, ['playlist:1', 'playlist:2', 'playlist:5', 'recent']],
		['liked and recent hidden by their settings', { show_liked_in_playlists: 'false', show_recent_in_playlists: 'false' }, ['playlist:1', 'playlist:2', 'playlist:5']]
	];
	it.each(cases)('%s', (_, settings, keys) => {
		expect(sidebarEntryKeys(store, settings)).toEqual(keys);
	});
});

describe('sidebar order', () => {
	const keys = ['playlist:1', 'playlist:2', 'playlist:5', 'liked', 'recent'];
	const cases: [string, string | null, string[]][] = [
		['the stored order places entries', '["recent","playlist:5","liked","playlist:2","playlist:1"]', ['recent', 'playlist:5', 'liked', 'playlist:2', 'playlist:1']],
		['a deleted key is ignored', '["playlist:9","liked","playlist:2"]', ['liked', 'playlist:2', 'playlist:1', 'playlist:5', 'recent']],
		['a newly pinned playlist comes after the ordered entries', '["recent","liked","playlist:2","playlist:1"]', ['recent', 'liked', 'playlist:2', 'playlist:1', 'playlist:5']],
		['unreadable JSON is an empty order', '{oops', keys],
		['a JSON value that is no list is an empty order', '{"a":1}', keys]
	];
	it.each(cases)('%s', (_, stored, shown) => {
		expect(orderSidebarEntries(keys, stored)).toEqual(shown);
	});

	it('reads unreadable text as empty', () => {
		expect(parseSidebarOrder('not json')).toEqual([]);
		expect(parseSidebarOrder(null)).toEqual([]);
	});
});

describe('moving an entry', () => {
	const keys = ['playlist:1', 'liked', 'playlist:2', 'playlist:5', 'recent'];
	const cases: [string, number, number, string[], number[] | null][] = [
		['liked above a playlist changes only the setting', 1, 0, ['liked', 'playlist:1', 'playlist:2', 'playlist:5', 'recent'], null],
		['a playlist above another reorders the playlists', 3, 0, ['playlist:5', 'playlist:1', 'liked', 'playlist:2', 'recent'], [5, 1, 2]]
	];
	it.each(cases)('%s', (_, from, to, after, reorder) => {
		const moved = moveSidebarEntry(keys, from, to);
		expect(moved).toEqual(after);
		expect(playlistReorderAfterMove(moved, store)).toEqual(reorder);
	});
});
