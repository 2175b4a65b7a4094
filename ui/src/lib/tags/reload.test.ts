import { get } from 'svelte/store';
import { afterEach, describe, expect, it, vi } from 'vitest';

const answers: { paths: string[]; tags: Record<string, Record<string, string>> }[] = [];
vi.mock('$lib/bridge', async (orig) => ({
	...(await orig<object>()),
	invoke: vi.fn(async (name: string, args: { paths: string[] }) => {
		if (name !== 'read_workshop_tracks') throw new Error(name);
		const tags = answers.shift()?.tags ?? {};
		return args.paths.map((path) => ({ path, tags: tags[path] ?? {}, readable: true, writable: true, cover: null }));
	})
}));

const { tagWorkshop } = await import('$lib/stores/tag-workshop');
const { carryPlan, reloadWorkshop } = await import('./reload');

afterEach(() => tagWorkshop.clear());

async function loaded(tags: Record<string, Record<string, string>>) {
	answers.push({ paths: Object.keys(tags), tags });
	await tagWorkshop.load(Object.keys(tags), 'Album', '/back');
}

describe('reloading after a rename or an undone batch', () => {
	it('carries edits and pending covers to the new paths, drops those equal to the new values, empties the history', async () => {
		await loaded({ '/m/a.flac': { title: 'A', genre: 'Rock' }, '/m/b.mp3': { title: 'B' }, '/m/c.mp3': { title: 'C' } });
		tagWorkshop.set('/m/a.flac', 'title', 'A2');
		tagWorkshop.set('/m/a.flac', 'genre', 'Jazz');
		tagWorkshop.setCoverOn(['/m/b.mp3'], { path: '/tmp/c.jpg', src: 'data:c' });
		tagWorkshop.selectAll(['/m/a.flac', '/m/b.mp3']);
		expect(get(tagWorkshop).undoCount).toBe(3);
		// The rename moved a and b; the files now read as the rename left them (a's title is A2).
		answers.push({ paths: [], tags: { '/n/a.flac': { title: 'A2', genre: 'Rock' }, '/n/b.mp3': { title: 'B' }, '/m/c.mp3': { title: 'C' } } });
		await reloadWorkshop([
			['/m/a.flac', '/n/a.flac'],
			['/m/b.mp3', '/n/b.mp3']
		]);
		const s = get(tagWorkshop);
		expect(s.files.map((f) => f.path)).toEqual(['/n/a.flac', '/n/b.mp3', '/m/c.mp3']);
		expect(s.files.map((f) => f.edits)).toEqual([{ genre: 'Jazz' }, {}, {}]);
		expect(s.files[1].pendingCover).toEqual({ path: '/tmp/c.jpg', src: 'data:c' });
		expect([s.source, s.origin, s.undoCount]).toEqual(['Album', '/back', 0]);
		expect([...s.selected].sort()).toEqual(['/n/a.flac', '/n/b.mp3']);
	});

	it('with no pair, reads the values an undo put back, so an edit to them is dropped and a stale one kept', async () => {
		await loaded({ '/m/a.flac': { title: 'New' }, '/m/b.mp3': { title: 'New' } });
		tagWorkshop.set('/m/a.flac', 'title', 'Old');
		tagWorkshop.set('/m/b.mp3', 'title', 'New again');
		answers.push({ paths: [], tags: { '/m/a.flac': { title: 'Old' }, '/m/b.mp3': { title: 'Old' } } });
		await reloadWorkshop([]);
		const s = get(tagWorkshop);
		expect(s.files.map((f) => [f.original.title, f.edits])).toEqual([
			['Old', {}],
			['Old', { title: 'New again' }]
		]);
		expect(s.undoCount).toBe(0);
	});

	it('plans over readable files only', () => {
		const file = (path: string, readable: boolean) => ({ path, readable, original: {} as never, edits: { title: 'x' }, cover: null, pendingCover: null });
		const plan = carryPlan([file('/a', true), file('/b', false)], new Set(['/a']), [['/a', '/z']]);
		expect(plan.paths).toEqual(['/z', '/b']);
		expect([...plan.carried.keys()]).toEqual(['/z']);
		expect(plan.selected).toEqual(['/z']);
	});
});
