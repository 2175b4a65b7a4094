import { get } from 'svelte/store';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { deferred, installFakePage, type Answer } from '$lib/testing/fake-page';

const LIB = {
	id: 3,
	profil_id: 1,
	name: 'Maison',
	description: null,
	total_tracks: 0,
	total_albums: 0,
	total_artists: 0,
	is_default: true,
	server_id: null,
	server_name: null
};

async function load(commands: Record<string, Answer> = {}) {
	const page = installFakePage({
		commands: {
			get_all_settings: () => ({ language: 'fr' }),
			get_all_profiles: () => [{ id: 1, name: 'Default', avatar: null, color: '#22c55e', role: 'Admin' }],
			get_libraries: () => [LIB],
			get_albums: () => [],
			get_artists: () => [],
			...commands
		}
	});
	vi.resetModules();
	const { settingsStore } = await import('$lib/stores/settings');
	await settingsStore.init();
	const { profilSelector } = await import('$lib/stores/profiles');
	await profilSelector.init();
	const { libraryStore } = await import('$lib/stores/library');
	await libraryStore.init();
	const { toasts } = await import('$lib/stores/toasts');
	const actions = await import('./actions');
	const locations = await import('./track-locations');
	const files = await import('./audio-files');
	return { page, actions, locations, files, toasts: () => get(toasts), libraryStore };
}

afterEach(() => vi.restoreAllMocks());

describe('audio files', () => {
	it('are the eleven extensions of the folder walk, in any case', async () => {
		const { files } = await load();
		expect(files.AUDIO_EXTENSIONS).toHaveLength(11);
		const cases: [string, boolean][] = [
			['/m/a.flac', true],
			['/m/b.OPUS', true],
			['/m/c.aif', true],
			['/m/d.AIFF', true],
			['/m/e.jpg', false],
			['/m/f.png', false],
			['/m/flac', false],
			['/m.flac/cover', false],
			['/m/g.mp3.txt', false]
		];
		for (const [path, audio] of cases) expect(files.isAudioPath(path), path).toBe(audio);
	});
});

describe('drop import', () => {
	it('calls nothing for images only and says so', async () => {
		const { page, actions, toasts } = await load();
		const before = page.calls.length;
		await actions.importDropped(LIB, ['/p/a.jpg', '/p/b.png']);
		expect(page.calls.length).toBe(before);
		expect(toasts().map((t) => [t.type, t.title])).toEqual([['info', 'Aucun fichier audio']]);
	});

	it('imports the audio paths, says how many came, and forgets the known locations', async () => {
		let located = 0;
		const { page, actions, locations, toasts, libraryStore } = await load({
			add_files: (a) => (a.files as string[]).map((p) => ({ path: p })),
			get_track_locations: () => (located++ === 0 ? [] : [{ path: '/m/b.OPUS', library_id: 3, library_track_id: 't1', artist_id: 'a', library_album_id: 'b' }])
		});
		expect(await locations.trackLocation('/m/b.OPUS')).toBe(null);
		expect(await locations.trackLocation('/m/b.OPUS')).toBe(null);
		expect(located).toBe(1);
		const seen: boolean[] = [];
		const stop = libraryStore.subscribe((s) => seen.push(s.isImporting));
		await actions.importDropped(LIB, ['/m/a.aif', '/m/cover.jpg', '/m/b.OPUS']);
		stop();
		expect(page.calls.find((c) => c.name === 'add_files')?.args).toEqual({ libraryId: 3, files: ['/m/a.aif', '/m/b.OPUS'] });
		expect(seen).toContain(true);
		expect(seen.at(-1)).toBe(false);
		expect(toasts().at(-1)).toMatchObject({ type: 'success', title: 'Import terminé', message: '2 pistes ajoutées' });
		expect(await locations.trackLocation('/m/b.OPUS')).toMatchObject({ library_track_id: 't1' });
		expect(locations.trackRoutes((await locations.trackLocation('/m/b.OPUS'))!)).toEqual({
			track: '/library/3/tracks/t1',
			artist: '/library/3/artists/a',
			album: '/library/3/albums/b'
		});
	});

	it('shows the failure toast and ends the import flag when add_files fails', async () => {
		vi.spyOn(console, 'error').mockImplementation(() => {});
		const { actions, toasts, libraryStore } = await load({ add_files: () => Promise.reject('boom') });
		await actions.importDropped(LIB, ['/m/a.flac']);
		expect(toasts().at(-1)).toMatchObject({ type: 'error', title: 'Erreur', message: "Impossible d'importer les fichiers" });
		expect(get(libraryStore).isImporting).toBe(false);
	});
});

describe('track locations', () => {
	it('are asked again once an import has completed', async () => {
		let asked = 0;
		const { page, actions, locations } = await load({ get_track_locations: () => (asked++, []) });
		await actions.forgetLocationsAfterImports();
		await locations.trackLocations(['/m/x.flac']);
		await locations.trackLocations(['/m/x.flac']);
		expect(asked).toBe(1);
		page.emit('import-complete', { total: 1, cancelled: false });
		await locations.trackLocations(['/m/x.flac']);
		expect(asked).toBe(2);
	});
});

describe('Manage actions', () => {
	it('ignore a second rescan while the first is held', async () => {
		const held = deferred();
		const { page, actions } = await load({ rescan_library: () => held.promise });
		const first = actions.rescan(LIB);
		await actions.rescan(LIB);
		expect(page.names().filter((n) => n === 'rescan_library')).toHaveLength(1);
		expect(actions.isRunning(3, 'scan')).toBe(true);
		held.resolve(null);
		await first;
		expect(actions.isRunning(3, 'scan')).toBe(false);
	});

	it('map a running fetch to its notice and another failure to an error', async () => {
		let failure = 'deja_en_cours';
		const { actions, toasts } = await load({ fetch_all_album_covers: () => Promise.reject(failure) });
		await actions.fetchCovers(LIB);
		expect(toasts().at(-1)).toMatchObject({ type: 'info', title: 'Récupérer les pochettes', message: 'Une récupération est déjà en cours' });
		failure = 'disque plein';
		await actions.fetchCovers(LIB);
		expect(toasts().at(-1)).toMatchObject({ type: 'error', title: 'Erreur', message: 'disque plein' });
	});
});
