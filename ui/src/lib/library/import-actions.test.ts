import { get } from 'svelte/store';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { installFakePage, settle, type Answer } from '$lib/testing/fake-page';

vi.mock('$app/navigation', () => ({ goto: vi.fn(() => Promise.resolve()) }));

const PROFIL = { id: 1, name: 'Default', avatar: null, color: '#22c55e', role: 'Admin' };

async function load(commands: Record<string, Answer>) {
	const page = installFakePage({
		commands: { get_all_profiles: () => [PROFIL], get_libraries: () => [], get_albums: () => [], get_artists: () => [], ...commands }
	});
	vi.resetModules();
	const profiles = await import('$lib/stores/profiles');
	await profiles.profilSelector.init();
	const actions = await import('./import-actions');
	const toasts = await import('$lib/stores/toasts');
	const library = await import('$lib/stores/library');
	const nav = await import('$app/navigation');
	return { page, ...actions, library, goto: vi.mocked(nav.goto), toasts: () => get(toasts.toasts).map(({ type, title, message }) => ({ type, title, message })) };
}

afterEach(() => vi.clearAllMocks());

describe('import outcomes', () => {
	const cases: { name: string; run: 'folder' | 'files'; answer: Answer; toast: Record<string, string> | null }[] = [
		{ name: 'a folder with tracks', run: 'folder', answer: () => [{}, {}, {}], toast: { type: 'success', title: 'Fichiers ajoutés', message: '3 pistes ajoutées' } },
		{ name: 'files with one track', run: 'files', answer: () => [{}], toast: { type: 'success', title: 'Fichiers ajoutés', message: '1 piste ajoutée' } },
		{ name: 'a folder adding nothing', run: 'folder', answer: () => [], toast: null },
		{ name: 'a busy folder import', run: 'folder', answer: () => Promise.reject('deja_en_cours'), toast: { type: 'error', title: 'Erreur', message: 'Un import est déjà en cours' } },
		{ name: 'a failed folder import', run: 'folder', answer: () => Promise.reject('Dossier introuvable'), toast: { type: 'error', title: 'Erreur', message: "Impossible d'ajouter le dossier" } },
		{ name: 'a failed files import', run: 'files', answer: () => Promise.reject('disk full'), toast: { type: 'error', title: 'Erreur', message: "Impossible d'ajouter les fichiers" } }
	];
	for (const c of cases) {
		it(c.name, async () => {
			const error = vi.spyOn(console, 'error').mockImplementation(() => {});
			const { importFolder, importFiles, toasts, library } = await load({ add_directory: c.answer, add_files: c.answer });
			if (c.run === 'folder') await importFolder(1, false, '/m');
			else await importFiles(1, false, ['/m/a.flac']);
			expect(toasts()).toEqual(c.toast ? [c.toast] : []);
			expect(get(library.libraryStore).isImporting).toBe(false);
			if (c.toast?.type === 'error') expect(error).toHaveBeenCalled();
		});
	}

	it('the file picker offers the eleven extensions of the folder walk', async () => {
		const { importFiles, page, AUDIO } = await load({ 'plugin:dialog|open': () => null }).then(async (l) => ({ ...l, AUDIO: (await import('./audio-files')).AUDIO_EXTENSIONS }));
		await importFiles(1, false);
		const options = page.calls.find((c) => c.name === 'plugin:dialog|open')?.args.options as { filters: { extensions: string[] }[]; multiple: boolean };
		expect(options.multiple).toBe(true);
		expect(options.filters[0].extensions).toEqual([...AUDIO]);
		expect(AUDIO).toHaveLength(11);
		expect(page.calls.some((c) => c.name === 'add_files')).toBe(false);
	});

	it('a chosen folder is imported and the page goes to the library', async () => {
		const { importFolder, page, goto } = await load({ 'plugin:dialog|open': () => '/music', add_directory: () => [{}] });
		await importFolder(4, true);
		await settle();
		expect(page.calls.find((c) => c.name === 'add_directory')?.args).toEqual({ libraryId: 4, directory: '/music' });
		expect(goto).toHaveBeenCalledWith('/library/4');
	});
});

describe('the reload at the end of an import', () => {
	it('runs once, after the answer, for the event and the action together', async () => {
		let answer: (rows: unknown[]) => void = () => {};
		const lib = { id: 1, profil_id: 1, name: 'L', total_tracks: 0, is_default: true };
		const { importFolder, page, library, toasts } = await load({
			get_libraries: () => [lib],
			add_directory: () => new Promise((done) => (answer = done))
		});
		const progress = await import('$lib/stores/import-progress');
		await progress.importProgressStore.init();
		await library.libraryStore.init();
		await library.libraryContentStore.load(1);
		library.libraryContentStore.subscribe(() => {}); // a page showing the lists
		const reloads = () => page.names().filter((n) => ['get_libraries', 'get_albums', 'get_artists'].includes(n));
		const before = reloads().length;

		const run = importFolder(1, false, '/m');
		await settle();
		page.emit('import-complete', { library_id: 1, directory: '/m', total: 2, skipped: 0, duration_ms: 5, cancelled: false });
		await settle();
		expect(reloads()).toHaveLength(before);

		answer([{}, {}]);
		await run;
		expect(reloads().slice(before).sort()).toEqual(['get_albums', 'get_artists', 'get_libraries']);
		expect(toasts()).toEqual([{ type: 'success', title: 'Fichiers ajoutés', message: '2 pistes ajoutées' }]);
	});
});
