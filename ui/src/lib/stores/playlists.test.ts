import { get } from 'svelte/store';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { deferred, installFakePage, settle, type Answer } from '$lib/testing/fake-page';
import type { Playlist } from './playlists';

const PROFIL = { id: 1, name: 'Default', avatar: null, color: '#22c55e', role: 'Admin' };

const pl = (id: number, extra: Partial<Playlist> = {}): Playlist => ({
	id,
	name: `P${id}`,
	description: null,
	color: '#8b5cf6',
	icon: 'mynaui:music',
	track_count: 0,
	position: id - 1,
	pinned: true,
	is_smart: false,
	is_mix: false,
	server_id: null,
	source_id: null,
	created_at: '2024-01-01',
	updated_at: '2024-01-01',
	...extra
});

async function load(commands: Record<string, Answer> = {}) {
	const page = installFakePage({ commands: { get_all_profiles: () => [PROFIL], ...commands } });
	vi.resetModules();
	const profiles = await import('./profiles');
	await profiles.profilSelector.init();
	const store = await import('./playlists');
	const toasts = await import('./toasts');
	return { page, ...store, toasts: () => get(toasts.toasts), list: () => get(store.playlistStore).playlists };
}

afterEach(() => vi.restoreAllMocks());

describe('playlistStore', () => {
	it('loads with the source filter and keeps the list when a load fails', async () => {
		let fail = false;
		const error = vi.spyOn(console, 'error').mockImplementation(() => {});
		const { page, playlistStore, list } = await load({
			get_playlists: () => {
				if (fail) throw 'down';
				return [pl(1), pl(2)];
			}
		});
		await playlistStore.init();
		expect(page.calls.find((c) => c.name === 'get_playlists')?.args).toEqual({ profilId: 1, sourceId: null });
		fail = true;
		await playlistStore.refresh();
		expect(list().map((p) => p.id)).toEqual([1, 2]);
		expect(error).toHaveBeenCalledWith('Failed to refresh playlists', 'down');
	});

	it('creates with trimmed texts and the source rule', async () => {
		const { page, playlistStore, list } = await load({ create_playlist: (a) => pl(9, { name: String((a.payload as { name: string }).name) }) });
		const created = await playlistStore.addPlaylist(1, '  Chill ', '  ', undefined, undefined, 4, 2);
		expect(page.calls.at(-1)?.args).toEqual({
			payload: { profil_id: 1, name: 'Chill', description: null, color: '#8b5cf6', icon: 'mynaui:music', server_id: 4, source_id: 4 }
		});
		expect(created.id).toBe(9);
		expect(list().map((p) => p.id)).toEqual([9]);
	});

	const reorders: [string, Answer, number[], string[]][] = [
		['applies the order and sends every id', () => null, [3, 1, 2], []],
		['puts the previous order back when refused', () => {
			throw 'refused';
		}, [1, 2, 3], ['refused']]
	];
	it.each(reorders)('reorder %s', async (_, answer, ids, errors) => {
		const { page, playlistStore, list, toasts } = await load({ get_playlists: () => [pl(1), pl(2), pl(3)], reorder_playlists: answer });
		await playlistStore.init();
		await playlistStore.reorder([3]);
		expect(page.calls.find((c) => c.name === 'reorder_playlists')?.args).toEqual({ profilId: 1, ids: [3, 1, 2] });
		expect(list().map((p) => p.id)).toEqual(ids);
		expect(list().map((p) => p.position)).toEqual([0, 1, 2]);
		expect(toasts().map((t) => t.message)).toEqual(errors);
	});

	it('pins on success and toasts a refused pin', async () => {
		let refuse = false;
		const { playlistStore, list, toasts } = await load({
			get_playlists: () => [pl(1, { pinned: false })],
			set_playlist_pinned: () => {
				if (refuse) throw 'nope';
				return null;
			}
		});
		await playlistStore.init();
		await playlistStore.setPinned(1, true);
		expect(list()[0].pinned).toBe(true);
		refuse = true;
		await playlistStore.setPinned(1, false);
		expect(list()[0].pinned).toBe(true);
		expect(toasts()).toMatchObject([{ type: 'error', message: 'nope' }]);
	});

	it('offers classic playlists and shows lists without mixes', async () => {
		const { playlistStore, playlistsRangees, visiblePlaylists } = await load({
			get_playlists: () => [pl(1), pl(2, { is_smart: true }), pl(3, { is_smart: true, is_mix: true })]
		});
		await playlistStore.init();
		expect(get(playlistsRangees).map((p) => p.id)).toEqual([1]);
		expect(get(visiblePlaylists).map((p) => p.id)).toEqual([1, 2]);
	});
});

describe('couverturesPlaylists', () => {
	it('drops an answer that arrives after a newer fingerprint', async () => {
		const answers = [deferred<unknown>(), deferred<unknown>()];
		let n = 0;
		let playlists = [pl(1)];
		const { page, playlistStore, couverturesPlaylists } = await load({
			get_playlists: () => playlists,
			get_sidebar_covers: () => answers[n++].promise
		});
		const seen: Record<string, string[]>[] = [];
		const stop = couverturesPlaylists.subscribe((v) => seen.push(v));
		await settle();
		playlists = [pl(1, { track_count: 2 })];
		await playlistStore.refresh();
		await settle();
		expect(page.calls.filter((c) => c.name === 'get_sidebar_covers').map((c) => c.args)).toEqual([
			{ profilId: 1, sourceId: null },
			{ profilId: 1, sourceId: null }
		]);
		answers[1].resolve([{ key: 'playlist:1', covers: ['/new.jpg'] }]);
		await settle();
		answers[0].resolve([{ key: 'playlist:1', covers: ['/old.jpg'] }]);
		await settle();
		expect(seen.at(-1)).toEqual({ 'playlist:1': ['/new.jpg'] });
		stop();
	});

	it('fingerprints the profile, the playlists, the counts and the source', async () => {
		const { coversFingerprint } = await load();
		expect(coversFingerprint(1, [pl(1, { track_count: 2 }), pl(2)], 3, 4, null)).toBe('1|1:2:2024-01-01,2:0:2024-01-01|3|4|all');
		expect(coversFingerprint(null, [], 0, 0, 7)).toBe('||0|0|7');
	});
});
