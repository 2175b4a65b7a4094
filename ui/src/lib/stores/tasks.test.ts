import { get } from 'svelte/store';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { installFakePage } from '$lib/testing/fake-page';

async function load() {
	const page = installFakePage({ commands: { cancel_task: () => null } });
	vi.resetModules();
	const tasks = await import('./tasks');
	await tasks.taskProgressStore.init();
	const line = (id: string) => get(tasks.taskProgressStore).get(id);
	return { page, ...tasks, line };
}

afterEach(() => {
	vi.useRealTimers();
});

describe('events', () => {
	const cases: { name: string; events: [string, unknown][]; id: string; want: Record<string, unknown> | undefined }[] = [
		{
			name: 'import progress',
			events: [['import-progress', { current: 3, total: 12, percent: 25, file_name: 'a.flac' }]],
			id: 'import',
			want: { label: 'Import en cours', icon: 'lucide:hard-drive', current: 3, total: 12, percent: 25, detail: 'a.flac', active: true }
		},
		{
			name: 'import listing in locale digits',
			events: [['import-listing', { found: 1234 }]],
			id: 'import',
			want: { label: 'Recherche des fichiers…', icon: 'lucide:folder-search', percent: 0, total: 0, detail: '1\u202f234 fichiers trouvés' }
		},
		{
			name: 'import listing of one file',
			events: [['import-listing', { found: 1 }]],
			id: 'import',
			want: { detail: '1 fichier trouvé' }
		},
		{
			name: 'import complete',
			events: [['import-complete', { total: 7, cancelled: false }]],
			id: 'import',
			want: { label: 'Import terminé — 7 pistes', current: 7, total: 7, percent: 100, detail: '', active: false }
		},
		{
			name: 'import cancelled',
			events: [['import-complete', { total: 1, cancelled: true }]],
			id: 'import',
			want: { label: 'Import arrêté', active: false }
		},
		{
			name: 'artist images, rounded percentage',
			events: [['artist-image-progress', { current: 1, total: 3, name: 'Nina Simone' }]],
			id: 'artist-images',
			want: { label: 'Images artistes', icon: 'lucide:image-down', percent: 33, detail: 'Nina Simone' }
		},
		{
			name: 'album covers without a total',
			events: [['album-cover-progress', { current: 4, total: 0, name: 'Kind of Blue' }]],
			id: 'album-covers',
			want: { label: "Pochettes d'albums", percent: 0, detail: 'Kind of Blue' }
		},
		{
			name: 'rescan start then progress',
			events: [
				['rescan-start', { library_name: 'Jazz' }],
				['rescan-progress', { current: 1, total: 8 }]
			],
			id: 'rescan',
			want: { label: 'Rescan\u00a0: Jazz', icon: 'lucide:refresh-cw', current: 1, total: 8, percent: 13, detail: '' }
		},
		{
			name: 'migration finishes at its total',
			events: [['migration-progress', { current: 5, total: 5, percent: 100, file_name: 'x.jpg' }]],
			id: 'migration',
			want: { label: 'Migration des miniatures', active: false, percent: 100 }
		},
		{
			name: 'preparing: half decoded shows both sizes',
			events: [
				['playback-preparing', true],
				['playback-preparing-progress', { decoded_bytes: 5_000_000, total_bytes: 10_000_000 }]
			],
			id: 'playback-preparing',
			want: { label: 'Préparation du morceau…', percent: 50, detail: '4,8 Mo / 9,5 Mo', active: true }
		},
		{
			name: 'preparing: no total shows the decoded size alone',
			events: [['playback-preparing-progress', { decoded_bytes: 5_000_000, total_bytes: 0 }]],
			id: 'playback-preparing',
			want: { percent: 0, detail: '4,8 Mo' }
		},
		{
			name: 'preparing: nothing decoded yet',
			events: [['playback-preparing-progress', { decoded_bytes: 0, total_bytes: 0 }]],
			id: 'playback-preparing',
			want: { percent: 0, detail: '0' }
		},
		{
			name: 'preparing: never 100 before the end',
			events: [['playback-preparing-progress', { decoded_bytes: 999, total_bytes: 1000 }]],
			id: 'playback-preparing',
			want: { percent: 99 }
		},
		{
			name: 'preparing false finishes with the done label',
			events: [
				['playback-preparing', true],
				['playback-preparing-progress', { decoded_bytes: 5_000_000, total_bytes: 10_000_000 }],
				['playback-preparing', false]
			],
			id: 'playback-preparing',
			want: { active: false, percent: 100, label: 'Morceau prêt', detail: '' }
		},
		{
			name: 'missing fields give empty texts and zero progress',
			events: [['import-progress', null]],
			id: 'import',
			want: { current: 0, total: 0, percent: 0, detail: '' }
		},
		{ name: 'a completion of an unknown task adds nothing', events: [['album-cover-complete', null]], id: 'album-covers', want: undefined }
	];
	for (const c of cases) {
		it(c.name, async () => {
			const { page, line } = await load();
			for (const [event, payload] of c.events) page.emit(event, payload);
			if (c.want === undefined) expect(line(c.id)).toBeUndefined();
			else expect(line(c.id)).toMatchObject(c.want);
		});
	}

	it('during a rescan, import events only change the rescan line', async () => {
		const { page, line } = await load();
		page.emit('rescan-start', { library_name: 'Jazz' });
		page.emit('import-listing', { found: 3 });
		page.emit('import-progress', { current: 1, total: 3, percent: 33, file_name: 'b.flac' });
		page.emit('import-complete', { total: 3, cancelled: false });
		expect(line('import')).toBeUndefined();
		expect(line('rescan')).toMatchObject({ active: true, detail: 'b.flac' });
	});
});

describe('finished tasks', () => {
	it('leave the tray 4 s after finishing', async () => {
		vi.useFakeTimers();
		const { page, line } = await load();
		page.emit('artist-image-progress', { current: 1, total: 2, name: 'A' });
		page.emit('artist-image-complete', null);
		expect(line('artist-images')).toMatchObject({ active: false, percent: 100 });
		expect(line('artist-images')?.completedAt).toBeTypeOf('number');
		vi.advanceTimersByTime(3999);
		expect(line('artist-images')).toBeDefined();
		vi.advanceTimersByTime(1);
		expect(line('artist-images')).toBeUndefined();
	});

	it('stay while the same job is active again, and leave 4 s after it finishes again', async () => {
		vi.useFakeTimers();
		const { page, line } = await load();
		page.emit('import-complete', { total: 2, cancelled: false });
		vi.advanceTimersByTime(3000);
		page.emit('import-listing', { found: 5 });
		vi.advanceTimersByTime(5000);
		expect(line('import')).toMatchObject({ active: true, label: 'Recherche des fichiers…' });
		expect(line('import')?.completedAt).toBeUndefined();
		page.emit('import-complete', { total: 5, cancelled: false });
		vi.advanceTimersByTime(3999);
		expect(line('import')).toMatchObject({ active: false });
		vi.advanceTimersByTime(1);
		expect(line('import')).toBeUndefined();
	});

	it('leave 4 s after the first finish, however often the end is repeated', async () => {
		vi.useFakeTimers();
		const { page, line } = await load();
		page.emit('playback-preparing', true);
		page.emit('playback-preparing', false);
		for (let i = 0; i < 3; i++) {
			vi.advanceTimersByTime(1000);
			page.emit('playback-preparing', false);
		}
		expect(line('playback-preparing')).toMatchObject({ active: false, label: 'Morceau prêt' });
		vi.advanceTimersByTime(1000);
		expect(line('playback-preparing')).toBeUndefined();
	});

	it('of the next track: a preparation that starts again keeps its line', async () => {
		vi.useFakeTimers();
		const { page, line } = await load();
		page.emit('playback-preparing', true);
		page.emit('playback-preparing', false);
		vi.advanceTimersByTime(2000);
		page.emit('playback-preparing', true);
		vi.advanceTimersByTime(4000);
		expect(line('playback-preparing')).toMatchObject({ active: true, percent: 0 });
	});
});

describe('the tray', () => {
	it('lists active tasks before finished ones, in map order otherwise', async () => {
		const { page, activeTasks } = await load();
		page.emit('album-cover-progress', { current: 1, total: 2, name: 'x' });
		page.emit('artist-image-progress', { current: 1, total: 2, name: 'y' });
		page.emit('rescan-start', { library_name: 'L' });
		page.emit('album-cover-complete', null);
		expect(get(activeTasks).map((task) => task.id)).toEqual(['artist-images', 'rescan', 'album-covers']);
	});

	it('cancel sends cancel_task and drops the line at once', async () => {
		const { page, line, cancelTask } = await load();
		page.emit('rescan-start', { library_name: 'L' });
		cancelTask('rescan');
		expect(line('rescan')).toBeUndefined();
		expect(page.calls).toEqual([{ name: 'cancel_task', args: { taskId: 'rescan' } }]);
	});

	it('gives the sidebar the active rescan, else the active import', async () => {
		const { page, scanningTask } = await load();
		expect(get(scanningTask)).toBeNull();
		page.emit('import-progress', { current: 1, total: 4, percent: 25, file_name: 'a' });
		expect(get(scanningTask)?.id).toBe('import');
		page.emit('rescan-start', { library_name: 'L' });
		expect(get(scanningTask)?.id).toBe('rescan');
		page.emit('rescan-complete', null);
		expect(get(scanningTask)?.id).toBe('import');
	});

	it('destroy releases every listener', async () => {
		const { page, taskProgressStore } = await load();
		taskProgressStore.destroy();
		expect([...page.listeners.values()].every((set) => set.size === 0)).toBe(true);
	});
});
