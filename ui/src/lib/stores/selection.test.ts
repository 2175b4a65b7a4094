import { get } from 'svelte/store';
import { describe, expect, it, vi } from 'vitest';
import { installFakePage } from '$lib/testing/fake-page';
import type { TrackRow } from '$lib/tracks/row';

const row = (id: string): TrackRow => ({ id, path: `/m/${id}.flac` });
const rows = ['a', 'b', 'c', 'd', 'e', 'f'].map(row);

async function load(commands = {}) {
	const page = installFakePage({ commands });
	vi.resetModules();
	const { selectionStore, groupKey } = await import('./selection');
	selectionStore.start();
	selectionStore.setOrder(rows);
	return { page, s: selectionStore, groupKey, ids: () => get(selectionStore).ids };
}

describe('selectionStore', () => {
	it('selects ranges from the anchor in display order, adding', async () => {
		const { s, ids } = await load();
		s.selectRange(rows[2]); // no anchor: toggles
		expect(ids()).toEqual(['c']);
		s.selectRange(rows[4]);
		expect(ids()).toEqual(['c', 'd', 'e']);
		s.toggle(rows[1]);
		s.selectRange(rows[0]);
		expect(ids()).toEqual(['c', 'd', 'e', 'b', 'a']);
		expect(get(s).count).toBe(5);
		s.deselectAll();
		expect(get(s)).toMatchObject({ active: true, count: 0, ancre: null });
		s.selectAllVisible();
		expect(ids()).toEqual(['a', 'b', 'c', 'd', 'e', 'f']);
		s.stop();
		expect(get(s)).toMatchObject({ active: false, count: 0 });
	});

	it('a group toggled off removes only what it added', async () => {
		const { s, ids } = await load();
		s.toggle(rows[1]);
		s.toggleGroup('album:1:7', rows.slice(0, 3));
		expect(ids()).toEqual(['b', 'a', 'c']);
		expect(s.hasGroup('album:1:7')).toBe(true);
		s.toggleGroup('album:1:7', []);
		expect(ids()).toEqual(['b']);
		expect(s.hasGroup('album:1:7')).toBe(false);
	});

	it('lists a group by its command; a failure changes nothing', async () => {
		const { page, s, ids, groupKey } = await load({
			get_tracks_by_album: () => [{ id: 11, path: '/x' }, { id: 12, path: '/y' }],
			get_tracks_by_genre: () => {
				throw 'DB error';
			}
		});
		const err = vi.spyOn(console, 'error').mockImplementation(() => {});
		await s.toggleGroupOf('album', 3, 7);
		expect(ids()).toEqual(['11', '12']);
		expect(s.hasGroup(groupKey('album', 3, 7))).toBe(true);
		await s.toggleGroupOf('genre', 3, 'Jazz');
		expect(ids()).toEqual(['11', '12']);
		expect(err).toHaveBeenCalled();
		await s.toggleGroupOf('album', 3, 7);
		expect(ids()).toEqual([]);
		expect(page.calls).toEqual([
			{ name: 'get_tracks_by_album', args: { libraryId: 3, libraryAlbumId: '7' } },
			{ name: 'get_tracks_by_genre', args: { libraryId: 3, genre: 'Jazz' } }
		]);
		err.mockRestore();
	});

	it('targetsFor: the whole selection for a selected row while active, else the row', async () => {
		const { s } = await load();
		s.toggle(rows[0]);
		s.toggle(rows[3]);
		expect(s.targetsFor('d', rows[3]).map((r) => r.id)).toEqual(['a', 'd']);
		expect(s.targetsFor('b', rows[1]).map((r) => r.id)).toEqual(['b']);
		s.stop();
		s.toggle(rows[0]);
		expect(s.targetsFor('a', rows[0]).map((r) => r.id)).toEqual(['a']);
	});
});

describe('whole-list groups', () => {
	const PROFIL = { id: 1, name: 'Default', avatar: null, color: '#22c55e', role: 'Admin' };
	const views = (a: Record<string, unknown>) => (a.paths as string[]).filter((p) => p !== '/gone').map((path, i) => ({ id: 50 + i, path }));

	async function loadLists() {
		const page = installFakePage({
			commands: {
				get_all_profiles: () => [PROFIL],
				get_tracks_liked: () => [{ path: '/a' }, { path: '/gone' }],
				get_recent_files: () => [{ path: '/b' }, { path: '/gone', title: 'Old' }, { path: '/b' }],
				get_tracks_view_by_paths: (a) => views(a),
				get_playlist_tracks_view: () => [{ id: 9, path: '/p' }]
			}
		});
		vi.resetModules();
		await (await import('./profiles')).profilSelector.init();
		await (await import('./liked')).liked.refresh();
		const { selectionStore } = await import('./selection');
		selectionStore.start();
		page.calls.length = 0;
		return { page, s: selectionStore, ids: () => get(selectionStore).ids };
	}

	const cases: [string, (s: Awaited<ReturnType<typeof loadLists>>['s']) => Promise<void>, string, string[], { name: string; args: unknown }[]][] = [
		['liked: the library rows of the liked paths, unknown paths kept', (s) => s.toggleListGroup('liked'), 'liked', ['50', 'path:/gone'],
			[{ name: 'get_tracks_view_by_paths', args: { paths: ['/a', '/gone'] } }]],
		['recent: distinct paths of the recent files', (s) => s.toggleListGroup('recent'), 'recent', ['50', 'path:/gone'], [
			{ name: 'get_recent_files', args: { profilId: 1, sourceId: null } },
			{ name: 'get_tracks_view_by_paths', args: { paths: ['/b', '/gone'] } }
		]],
		['a playlist by its track views', (s) => s.toggleGroupOf('playlist', 0, 4), 'playlist:0:4', ['9'],
			[{ name: 'get_playlist_tracks_view', args: { playlistId: 4 } }]]
	];
	it.each(cases)('%s', async (_, toggle, key, ids, calls) => {
		const l = await loadLists();
		await toggle(l.s);
		expect(l.ids()).toEqual(ids);
		expect(l.s.hasGroup(key)).toBe(true);
		expect(l.page.calls).toEqual(calls);
		await toggle(l.s);
		expect(l.ids()).toEqual([]);
	});
});
