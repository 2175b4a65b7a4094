import { get } from 'svelte/store';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { deferred, installFakePage, settle, type Answer } from '$lib/testing/fake-page';
import type { Library } from './library';

const lib = (id: number, extra: Partial<Library> = {}): Library => ({
	id,
	profil_id: 1,
	name: `Lib ${id}`,
	description: null,
	total_tracks: 0,
	total_albums: 0,
	total_artists: 0,
	is_default: false,
	server_id: null,
	server_name: null,
	...extra
});

const PROFIL = { id: 1, name: 'Default', avatar: null, color: '#22c55e', role: 'Admin' };

async function load(commands: Record<string, Answer> = {}, withProfil = true) {
	const page = installFakePage({ commands: { get_all_profiles: () => (withProfil ? [PROFIL] : []), ...commands } });
	vi.resetModules();
	const profiles = await import('./profiles');
	await profiles.profilSelector.init();
	const library = await import('./library');
	const cache = await import('./view-cache');
	return { page, ...library, viewCache: cache.viewCache, state: () => get(library.libraryStore) };
}

afterEach(() => vi.restoreAllMocks());

describe('default library', () => {
	it('is the first marked default, else the first, else none', async () => {
		const { defaultLibrary } = await load();
		expect(defaultLibrary([lib(1), lib(2, { is_default: true }), lib(3, { is_default: true })])?.id).toBe(2);
		expect(defaultLibrary([lib(4), lib(5)])?.id).toBe(4);
		expect(defaultLibrary([])).toBe(null);
	});
});

describe('libraryStore', () => {
	it('loads the profile\'s libraries and selects the default one', async () => {
		const { page, libraryStore, state } = await load({ get_libraries: () => [lib(1), lib(2, { is_default: true })] });
		await libraryStore.init();
		expect(page.calls.filter((c) => c.name === 'get_libraries').map((c) => c.args)).toEqual([{ profilId: 1 }]);
		expect(state().librarySelected?.id).toBe(2);
		expect(state()).toMatchObject({ isLoading: false, loaded: true });
	});

	it('loads nothing without a profile', async () => {
		const log = vi.spyOn(console, 'log').mockImplementation(() => {});
		const { page, libraryStore, state } = await load({}, false);
		await libraryStore.init();
		expect(page.names()).not.toContain('get_libraries');
		expect(log).toHaveBeenCalledWith('No profil selected, skip library init');
		expect(state()).toMatchObject({ isLoading: false, loaded: false, librarySelected: null });
	});

	it('keeps the selection by id on refresh, with the fresh record, else takes the default', async () => {
		let list = [lib(1, { is_default: true }), lib(2)];
		const { libraryStore, state } = await load({ get_libraries: () => list });
		await libraryStore.init();
		libraryStore.selectLibrary(state().libraries[1]);
		list = [lib(1, { is_default: true }), lib(2, { total_tracks: 7 })];
		await libraryStore.refresh();
		expect(state().librarySelected).toEqual(lib(2, { total_tracks: 7 }));
		list = [lib(3), lib(1, { is_default: true })];
		await libraryStore.refresh();
		expect(state().librarySelected?.id).toBe(1);
	});

	it('on removal selects the default of the rest and returns the paths', async () => {
		const { page, libraryStore, state } = await load({
			get_libraries: () => [lib(1), lib(2, { is_default: true }), lib(3)],
			remove_library: () => ['/m/a.flac', '/m/b.flac']
		});
		await libraryStore.init();
		expect(await libraryStore.removeLibrary(state().libraries[1])).toEqual(['/m/a.flac', '/m/b.flac']);
		expect(page.calls.at(-1)).toEqual({ name: 'remove_library', args: { libraryId: 2 } });
		expect(state().libraries.map((l) => l.id)).toEqual([1, 3]);
		expect(state().librarySelected?.id).toBe(1);
		await libraryStore.removeLibrary(state().libraries[1]);
		expect(state().librarySelected?.id).toBe(1);
		await libraryStore.removeLibrary(state().libraries[0]);
		expect(state().librarySelected).toBe(null);
	});

	it('creates with trimmed texts, renames, and moves the default mark', async () => {
		const { page, libraryStore, state } = await load({
			get_libraries: () => [],
			create_library: (a) => lib(9, { name: (a.payload as { name: string }).name }),
			rename_library: () => null,
			set_default_library: () => null
		});
		await libraryStore.init();
		await libraryStore.addLibrary(1, '  Jazz ', '   ');
		expect(page.calls.at(-1)?.args).toEqual({ payload: { profil_id: 1, name: 'Jazz', description: null } });
		expect(state().librarySelected?.name).toBe('Jazz');
		await libraryStore.rename(state().libraries[0], ' Blues ');
		expect(page.calls.at(-1)?.args).toEqual({ libraryId: 9, name: 'Blues' });
		expect(state().librarySelected?.name).toBe('Blues');
		await libraryStore.setDefault(state().libraries[0]);
		expect(state().libraries[0].is_default).toBe(true);
		expect(state().librarySelected?.is_default).toBe(true);
	});
});

describe('libraryContentStore', () => {
	it('shows only the answer of the newest load for the current library', async () => {
		const slow = deferred<unknown[]>();
		const { libraryContentStore } = await load({
			get_albums: (a) => (a.libraryId === 1 ? slow.promise : [{ id: 'b2' }]),
			get_artists: (a) => [{ id: `ar${a.libraryId}` }]
		});
		const first = libraryContentStore.load(1);
		await libraryContentStore.load(2);
		slow.resolve([{ id: 'b1' }]);
		await first;
		expect(get(libraryContentStore)).toMatchObject({ albums: [{ id: 'b2' }], artists: [{ id: 'ar2' }], isLoading: false });
		expect(libraryContentStore.current()).toBe(2);
	});

	it('shows cached lists at once and reloads them in the background only when stale', async () => {
		vi.useFakeTimers();
		try {
			const { page, libraryContentStore, viewCache } = await load({ get_albums: () => [{ id: 'new' }], get_artists: () => [] });
			viewCache.set('albums:4', [{ id: 'old' }]);
			viewCache.set('artists:4', [{ id: 'x' }]);
			await libraryContentStore.load(4);
			expect(page.names().filter((n) => n === 'get_albums')).toHaveLength(0);
			expect(get(libraryContentStore).albums).toEqual([{ id: 'old' }]);
			vi.advanceTimersByTime(30_000);
			await libraryContentStore.load(4);
			expect(page.calls.filter((c) => c.name === 'get_albums').map((c) => c.args)).toEqual([{ libraryId: 4, missingCover: false }]);
			expect(get(libraryContentStore).albums).toEqual([{ id: 'new' }]);
		} finally {
			vi.useRealTimers();
		}
	});

	it('gives an empty list for a failed call and drops the lists of another library on refresh', async () => {
		vi.spyOn(console, 'error').mockImplementation(() => {});
		const { libraryContentStore, viewCache } = await load({ get_albums: () => Promise.reject('boom'), get_artists: () => [{ id: 'a' }] });
		await libraryContentStore.load(1);
		expect(get(libraryContentStore)).toMatchObject({ albums: [], artists: [{ id: 'a' }] });
		viewCache.set('albums:2', [1]);
		viewCache.set('artists:2', [1]);
		viewCache.set('album:5', 1);
		await libraryContentStore.refresh(2);
		expect([viewCache.has('albums:2'), viewCache.has('artists:2'), viewCache.has('album:5'), viewCache.has('artists:1')]).toEqual([
			false,
			false,
			false,
			true
		]);
		const generation = libraryContentStore.generation();
		libraryContentStore.clear();
		expect(libraryContentStore.generation()).toBe(generation + 1);
		await settle();
		expect(get(libraryContentStore).artists).toEqual([]);
	});

	it('shows each list as soon as its own answer comes', async () => {
		const slow = deferred<unknown[]>();
		const { libraryContentStore } = await load({ get_albums: () => [{ id: 'b' }], get_artists: () => slow.promise });
		const done = libraryContentStore.load(3);
		await settle();
		expect(get(libraryContentStore)).toMatchObject({ albums: [{ id: 'b' }], albumsLoading: false, artistsLoading: true, isLoading: true });
		slow.resolve([{ id: 'a' }]);
		await done;
		expect(get(libraryContentStore)).toMatchObject({ artists: [{ id: 'a' }], albumsLoading: false, artistsLoading: false, isLoading: false });
	});

	it('reloads the current lists on refresh only while something shows them', async () => {
		const { page, libraryContentStore, viewCache } = await load({ get_albums: () => [{ id: 'b' }], get_artists: () => [] });
		await libraryContentStore.load(6);
		const loads = () => page.names().filter((n) => n === 'get_albums' || n === 'get_artists').length;
		await libraryContentStore.refresh();
		expect([loads(), viewCache.has('albums:6'), viewCache.has('artists:6')]).toEqual([2, false, false]);
		const stop = libraryContentStore.subscribe(() => {});
		await libraryContentStore.refresh();
		stop();
		expect([loads(), viewCache.has('albums:6'), viewCache.has('artists:6')]).toEqual([4, true, true]);
		await libraryContentStore.load(6);
		expect(loads()).toBe(4);
	});
});

