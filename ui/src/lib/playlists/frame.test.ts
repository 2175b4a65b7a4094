import { get } from 'svelte/store';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { installFakePage, settle } from '$lib/testing/fake-page';

const PROFIL = { id: 1, name: 'Default', avatar: null, color: '#22c55e', role: 'Admin' };
const pl = (id: number, pinned = true) => ({ id, name: `P${id}`, pinned, is_mix: false, is_smart: false, track_count: 0, position: id, source_id: null });

async function load() {
	const page = installFakePage({
		commands: {
			get_all_profiles: () => [PROFIL],
			get_all_settings: () => ({ language: 'fr', sidebar_playlists_order: '["liked","playlist:2"]' }),
			set_setting: () => null,
			get_playlists: () => [pl(1), pl(2), pl(3, false)],
			get_tracks_liked: () => [{ path: '/a' }],
			get_recent_files: () => [],
			add_track_liked: () => null,
			add_track_to_playlist: () => null,
			reorder_playlists: () => null,
			get_libraries: () => []
		}
	});
	vi.resetModules();
	const { settingsStore } = await import('$lib/stores/settings');
	await settingsStore.init();
	const { profilSelector, reloadForProfile } = await import('$lib/stores/profiles');
	const { installPlaylistFrame } = await import('./frame');
	const slots = await import('$lib/frame/slots');
	const { libraryHooks } = await import('$lib/library/hooks');
	const { sourceFilter } = await import('$lib/stores/source-filter');
	const remove = installPlaylistFrame();
	await profilSelector.init();
	await settle();
	return { page, remove, slots, hooks: () => get(libraryHooks), sourceFilter, reloadForProfile };
}

afterEach(() => vi.restoreAllMocks());

describe('playlist frame', () => {
	it('loads the lists for the first profile and keeps the entries in sidebar order', async () => {
		const f = await load();
		expect(f.page.names()).toEqual(expect.arrayContaining(['get_playlists', 'get_tracks_liked', 'get_recent_files']));
		expect(get(f.slots.sidebarPlaylistEntries).map((e) => e.key)).toEqual(['liked', 'playlist:2', 'playlist:1', 'recent']);
		f.remove();
		expect(get(f.slots.sidebarPlaylistEntries)).toEqual([]);
		expect(f.hooks().isLiked).toBeUndefined();
	});

	it('loads the likes and playlists once for the first profile and the sidebar mount, anew at a later mount', async () => {
		const f = await load();
		const count = () => f.page.names().filter((n) => n === 'get_tracks_liked' || n === 'get_playlists').length;
		expect(count()).toBe(2);
		await get(f.slots.frameHooks).sidebarMounted!();
		expect(count()).toBe(2);
		await get(f.slots.frameHooks).sidebarMounted!();
		expect(count()).toBe(4);
		f.remove();
	});

	it('sets isLiked anew at every change of the liked set', async () => {
		const f = await load();
		const before = f.hooks().isLiked!;
		expect(before('/a')).toBe(true);
		await f.hooks().toggleLike!('/b');
		expect(f.hooks().isLiked).not.toBe(before);
		expect(f.hooks().isLiked!('/b')).toBe(true);
		f.remove();
	});

	it('refreshes the three lists on a source change and the likes on a profile switch', async () => {
		const f = await load();
		f.page.calls.length = 0;
		f.sourceFilter.set(0);
		await settle();
		expect(f.page.names().sort()).toEqual(['get_playlists', 'get_recent_files', 'get_tracks_liked']);
		f.page.calls.length = 0;
		await f.reloadForProfile();
		expect(f.page.names()).toContain('get_tracks_liked');
		f.remove();
	});

	const moves: [string, number[], boolean][] = [
		['the store order sends nothing', [1, 2], false],
		['another order reorders', [2, 1], true]
	];
	it.each(moves)('reorderPlaylists: %s', async (_, ids, sent) => {
		const f = await load();
		f.page.calls.length = 0;
		await get(f.slots.frameHooks).reorderPlaylists!(ids);
		expect(f.page.names().includes('reorder_playlists')).toBe(sent);
		f.remove();
	});

	it('adds rows through the hook and refreshes the store', async () => {
		const f = await load();
		f.page.calls.length = 0;
		const result = await f.hooks().addToPlaylist!([{ id: '5', path: '/a' }, { id: 'path:/b', path: '/b' }], 1, 2);
		expect(result).toEqual({ added: 2, failed: 0, error: null });
		expect(f.page.calls.map((c) => [c.name, c.args])).toEqual([
			['add_track_to_playlist', { playlistId: 2, path: '/a', libraryTrackId: '5' }],
			['add_track_to_playlist', { playlistId: 2, path: '/b' }],
			['get_playlists', { profilId: 1, sourceId: null }]
		]);
		expect(f.hooks().playlistOffers!([{ id: '5', path: '/a' }], 1).map((p) => p.id)).toEqual([1, 2, 3]);
		f.remove();
	});
});
