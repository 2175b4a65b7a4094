import { get } from 'svelte/store';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { installFakePage, settle, type Answer } from '$lib/testing/fake-page';
import type { Library } from './library';

const lib = (id: number, extra: Partial<Library> = {}): Library => ({
	id,
	profil_id: 1,
	name: `Lib ${id}`,
	description: null,
	total_tracks: 0,
	total_albums: 0,
	total_artists: 0,
	is_default: id === 1,
	server_id: null,
	server_name: null,
	...extra
});

const PROFIL = { id: 1, name: 'Default', avatar: null, color: '#22c55e', role: 'Admin' };

async function load(libraries: () => Library[] = () => [lib(1)], commands: Record<string, Answer> = {}) {
	const page = installFakePage({
		commands: {
			get_all_profiles: () => [PROFIL],
			get_libraries: () => libraries(),
			get_albums: () => [],
			get_artists: () => [],
			cancel_task: () => true,
			...commands
		}
	});
	vi.resetModules();
	const profiles = await import('./profiles');
	await profiles.profilSelector.init();
	const library = await import('./library');
	await library.libraryStore.init();
	const store = await import('./import-progress');
	const toasts = await import('./toasts');
	const locale = await import('./locale');
	await store.importProgressStore.init();
	return { page, ...store, ...library, toasts: () => get(toasts.toasts), t: get(locale.t), state: () => get(store.importProgressStore) };
}

afterEach(() => {
	vi.useRealTimers();
	vi.restoreAllMocks();
});

describe('import events', () => {
	const cases: { name: string; events: [string, unknown][]; want: Record<string, unknown> }[] = [
		{
			name: 'start',
			events: [['import-start', { library_id: 1, directory: '/m' }]],
			want: { active: true, libraryId: 1, directory: '/m', phase: 'listing', found: 0, percent: 0 }
		},
		{
			name: 'listing',
			events: [['import-listing', { library_id: 1, directory: '/m', found: 12 }]],
			want: { active: true, cancelled: false, libraryId: 1, phase: 'listing', found: 12 }
		},
		{
			name: 'progress with no start time yet',
			events: [['import-progress', { library_id: 1, directory: '/m', current: 3, total: 9, percent: 33.3, file_name: 'a.flac', added: 2 }]],
			want: { active: true, phase: 'importing', current: 3, total: 9, percent: 33.3, fileName: 'a.flac', added: 2, elapsedMs: 0 }
		}
	];
	for (const c of cases) {
		it(c.name, async () => {
			const { page, state } = await load();
			vi.useFakeTimers();
			for (const [event, payload] of c.events) page.emit(event, payload);
			expect(state()).toMatchObject(c.want);
		});
	}

	it('elapsed time runs from the first event', async () => {
		const { page, state } = await load();
		vi.useFakeTimers();
		page.emit('import-progress', { library_id: 1, current: 1, total: 9 });
		vi.advanceTimersByTime(2500);
		page.emit('import-progress', { library_id: 1, current: 2, total: 9 });
		expect(state().elapsedMs).toBe(2500);
	});

	it('complete with cancelled ends the run, counts it and warns with the figures that grew', async () => {
		let after = lib(1, { total_tracks: 5, total_albums: 1, total_artists: 1 });
		let list = [lib(1, { total_tracks: 5, total_albums: 1, total_artists: 1 })];
		const { page, state, importsTermines, toasts } = await load(() => list);
		page.emit('import-start', { library_id: 1, directory: '/m' });
		after = lib(1, { total_tracks: 125, total_albums: 11, total_artists: 1 });
		list = [after];
		page.emit('import-complete', { library_id: 1, directory: '/m', total: 200, skipped: 0, duration_ms: 4200, cancelled: true });
		await settle();
		expect(state()).toMatchObject({ active: false, stopping: false, cancelled: true, percent: 100, elapsedMs: 4200, added: 0 });
		expect(get(importsTermines)).toBe(1);
		expect(toasts().at(-1)).toMatchObject({ type: 'warning', title: 'Importation partielle', message: '120 titres · 10 albums', duration: 6000 });
	});

	it('the folders of a rescan end while it runs: one reload after its answer, every end counted', async () => {
		let answer: (rows: unknown[]) => void = () => {};
		const { page, importsTermines, libraryContentStore } = await load(undefined, {
			rescan_library: () => new Promise((done) => (answer = done))
		});
		await libraryContentStore.load(1);
		libraryContentStore.subscribe(() => {}); // a page showing the lists
		const { invoke } = await import('$lib/bridge');
		const reloads = () => page.names().filter((n) => ['get_libraries', 'get_albums', 'get_artists'].includes(n)).length;
		const before = reloads();
		const rescan = invoke('rescan_library', { libraryId: 1 });
		for (const directory of ['/a', '/b', '/c'])
			page.emit('import-complete', { library_id: 1, directory, total: 1, skipped: 0, duration_ms: 1, cancelled: false });
		await settle();
		expect(reloads()).toBe(before);
		answer([]);
		await rescan;
		await settle();
		expect(reloads() - before).toBe(3);
		expect(get(importsTermines)).toBe(3);
	});

	it('a stopped run that added nothing says so', async () => {
		const { page, toasts } = await load(() => [lib(1, { total_tracks: 4 })]);
		page.emit('import-start', { library_id: 1, directory: '/m' });
		page.emit('import-complete', { library_id: 1, cancelled: true, duration_ms: 10 });
		await settle();
		expect(toasts().at(-1)).toMatchObject({ type: 'warning', message: 'Aucun morceau importé' });
	});

	it('rescan-complete ends the run without counting an import', async () => {
		const { page, state, importsTermines } = await load();
		page.emit('import-progress', { library_id: 1, current: 1, total: 2 });
		page.emit('rescan-complete', { library_id: 1, cancelled: false });
		expect(state().active).toBe(false);
		expect(get(importsTermines)).toBe(0);
	});

	it('stop asks the backend and marks the run as stopping', async () => {
		const { page, state, importProgressStore } = await load();
		page.emit('import-listing', { library_id: 1, directory: '/m', found: 1 });
		await importProgressStore.stop();
		expect(state().stopping).toBe(true);
		expect(page.calls.find((c) => c.name === 'cancel_task')?.args).toEqual({ taskId: 'import' });
	});
});

describe('reset after a run', () => {
	it('goes back to the start values 3000 ms after the end', async () => {
		const { page, state, IMPORT_START } = await load();
		vi.useFakeTimers();
		page.emit('import-progress', { library_id: 1, current: 1, total: 2, percent: 50 });
		page.emit('rescan-complete', {});
		vi.advanceTimersByTime(2999);
		expect(state().libraryId).toBe(1);
		vi.advanceTimersByTime(1);
		expect(state()).toEqual(IMPORT_START);
	});

	it('is called off by a new event', async () => {
		const { page, state } = await load();
		vi.useFakeTimers();
		page.emit('import-progress', { library_id: 1, current: 1, total: 2 });
		page.emit('rescan-complete', {});
		vi.advanceTimersByTime(2000);
		page.emit('import-listing', { library_id: 1, directory: '/n', found: 3 });
		vi.advanceTimersByTime(5000);
		expect(state()).toMatchObject({ active: true, directory: '/n', found: 3 });
	});
});

describe('texts', () => {
	it('partial import: each figure that grew, never below 0', async () => {
		const { partialImportText, t } = await load();
		const before = { total_tracks: 10, total_albums: 5, total_artists: 3 };
		expect(partialImportText(before, { total_tracks: 130, total_albums: 15, total_artists: 3 }, t, 'fr')).toBe('120 titres · 10 albums');
		expect(partialImportText(before, { total_tracks: 11, total_albums: 4, total_artists: 4 }, t, 'fr')).toBe('1 titre · 1 artiste');
		expect(partialImportText(before, before, t, 'fr')).toBe(null);
	});

	it('time left: under 5 s reads almost done, else the minutes and seconds; none before a pace is measured', async () => {
		const { progressCounts, IMPORT_START, t } = await load();
		const run = { ...IMPORT_START, active: true, phase: 'importing' as const };
		// 5 files left at 1.0204 files/s: 4.9 s.
		expect(progressCounts({ ...run, current: 10, total: 15, elapsedMs: 9_800, pace: 5 / 4.9 }, t, 'fr')).toBe('10 / 15 · 0:09 · Presque terminé');
		expect(progressCounts({ ...run, current: 10, total: 100, elapsedMs: 10_000, pace: 1 }, t, 'fr')).toBe('10 / 100 · 0:10 · ~1:30 restant');
		expect(progressCounts({ ...run, current: 648, total: 4003, elapsedMs: 400 }, t, 'fr')).toBe('648 / 4\u202f003 · 0:00');
		expect(progressCounts({ ...run, phase: 'listing', found: 3 }, t, 'fr')).toBe('3 fichiers trouvés');
		expect(progressCounts({ ...IMPORT_START, current: 12, total: 15, percent: 100, elapsedMs: 3_000, skipped: 3 }, t, 'fr')).toBe(
			'12 / 15 · 0:03 · 3 fichiers ignorés'
		);
	});

	it('pace: measured over three chunks and five seconds at least, from the recent events only', async () => {
		const { addPaceSample, measuredPace } = await load();
		let samples: { at: number; current: number }[] = [];
		const feed = (at: number, current: number) => (samples = addPaceSample(samples, { at, current }));
		// 648 unchanged files within 0.4 s: no pace yet.
		feed(0, 1);
		feed(400, 648);
		expect(measuredPace(samples)).toBe(0);
		// Then 10 files a second: the pace is that of the last five seconds, the fast start left out.
		for (let s = 1; s <= 4; s++) feed(400 + s * 1000, 648 + s * 10);
		expect(measuredPace(samples)).toBe(0);
		feed(5400, 698);
		expect(measuredPace(samples)).toBeCloseTo(10, 5);
		for (let s = 6; s <= 90; s++) feed(400 + s * 1000, 648 + s * 10);
		expect(measuredPace(samples)).toBeCloseTo(10, 5);
		expect(samples.length).toBeLessThanOrEqual(62);
		// Too few files in the span: none.
		expect(measuredPace([{ at: 0, current: 0 }, { at: 5000, current: 20 }])).toBe(0);
	});
});

describe('derived stores', () => {
	it('importAffiche: the library while importing, or an empty library with an import', async () => {
		const { page, importAffiche, libraryStore } = await load(() => [lib(1, { total_tracks: 0 }), lib(2, { total_tracks: 8 })]);
		expect(get(importAffiche)).toBe(null);
		libraryStore.setImporting(true);
		expect(get(importAffiche)).toBe(1);
		libraryStore.setImporting(false);
		page.emit('import-start', { library_id: 2, directory: '/m' });
		expect(get(importAffiche)).toBe(null);
		page.emit('import-start', { library_id: 1, directory: '/m' });
		expect(get(importAffiche)).toBe(1);
		// The finished run of another library does not hide the one whose call is starting.
		page.emit('rescan-complete', {});
		libraryStore.selectLibrary(lib(2, { total_tracks: 8 }));
		page.emit('import-progress', { library_id: 1, current: 1, total: 1 });
		page.emit('rescan-complete', {});
		libraryStore.setImporting(true);
		expect(get(importAffiche)).toBe(2);
	});

	it('pistesAvecImport adds the running import to its own library only', async () => {
		const { page, pistesAvecImport } = await load();
		page.emit('import-progress', { library_id: 1, current: 5, total: 9, added: 4 });
		expect(get(pistesAvecImport)({ id: 1, total_tracks: 10 })).toBe(14);
		expect(get(pistesAvecImport)({ id: 2, total_tracks: 10 })).toBe(10);
	});
});
