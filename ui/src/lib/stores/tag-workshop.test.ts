import { get } from 'svelte/store';
import { describe, expect, it, vi } from 'vitest';
import { deferred, installFakePage } from '$lib/testing/fake-page';
import type { EditableField, WorkshopTrack } from './tag-workshop';

type Tags = WorkshopTrack['tags'];

const track = (path: string, tags: Tags = {}, readable = true): WorkshopTrack => ({ path, tags, cover: null, readable, writable: readable });

async function load(tracks: WorkshopTrack[], fail = false) {
	const page = installFakePage({
		commands: {
			get_all_settings: () => ({ language: 'fr' }),
			read_workshop_tracks: () => {
				if (fail) throw 'lecture impossible';
				return tracks;
			}
		}
	});
	vi.resetModules();
	const mod = await import('./tag-workshop');
	const w = mod.tagWorkshop;
	await w.load(
		tracks.map((t) => t.path),
		'Album'
	);
	const state = () => get(w);
	const value = (path: string, field: EditableField) => mod.effectiveValue(w.fileOf(path)!, field);
	const order = (field: EditableField) => state().files.map((f) => f.original[field]);
	return { page, ...mod, w, state, value, order };
}

const numbered = (n: number) => Array.from({ length: n }, (_, i) => track(`/m/${i + 1}.flac`, { title: `T${i + 1}`, track_number: i + 1, total_tracks: n }));

describe('edge cases', () => {
	it.each([
		{
			name: 'a load of which nothing is writable gives "unreadable", no selection',
			tracks: [track('/a.flac', {}, false), { path: '/b.mp3', tags: {}, readable: true, writable: false }],
			run: async ({ state }: Awaited<ReturnType<typeof load>>) => {
				expect(state()).toMatchObject({ error: 'unreadable', loading: false });
				expect(state().selected.size).toBe(0);
			}
		},
		{
			name: 'an empty list gives no error and calls nothing',
			tracks: [],
			run: async ({ state, page }: Awaited<ReturnType<typeof load>>) => {
				expect(state()).toMatchObject({ error: null, files: [] });
				expect(page.calls.filter((c) => c.name === 'read_workshop_tracks')).toHaveLength(0);
			}
		},
		{
			name: 'typing the read value back drops the edit',
			tracks: [track('/a.flac', { title: 'Lune', track_number: 3 })],
			run: async ({ w, state, hasChanges, isFieldEdited }: Awaited<ReturnType<typeof load>>) => {
				w.set('/a.flac', 'title', 'Soleil');
				w.set('/a.flac', 'track_number', '4');
				w.set('/a.flac', 'title', 'Lune');
				w.set('/a.flac', 'track_number', '3');
				const f = state().files[0];
				expect(isFieldEdited(f, 'title')).toBe(false);
				expect(hasChanges(f)).toBe(false);
			}
		},
		{
			name: 'fillDown copies a blank first value',
			tracks: [track('/a.flac', { genre: null }), track('/b.flac', { genre: 'Jazz' }), track('/c.flac', { genre: 'Rock' })],
			run: async ({ w, value }: Awaited<ReturnType<typeof load>>) => {
				w.fillDown('genre');
				expect(['/a.flac', '/b.flac', '/c.flac'].map((p) => value(p, 'genre'))).toEqual(['', '', '']);
			}
		},
		{
			name: '51 changes then 50 undos give the state after the first; a 51st does nothing',
			tracks: [track('/a.flac', { title: 'x' })],
			run: async ({ w, state, value }: Awaited<ReturnType<typeof load>>) => {
				for (let i = 1; i <= 51; i++) w.set('/a.flac', 'title', `v${i}`);
				expect(state()).toMatchObject({ undoCount: 50, revision: 51 });
				for (let i = 0; i < 50; i++) w.undo();
				expect(value('/a.flac', 'title')).toBe('v1');
				expect(state()).toMatchObject({ undoCount: 0, revision: 51 });
				w.undo();
				expect(value('/a.flac', 'title')).toBe('v1');
			}
		},
		{
			name: 'numberSelected on 1..n records nothing',
			tracks: numbered(4),
			run: async ({ w, state }: Awaited<ReturnType<typeof load>>) => {
				w.numberSelected();
				expect(state()).toMatchObject({ revision: 0, undoCount: 0 });
			}
		},
		{
			name: 'markWritten empties the history, other files keep their edits',
			tracks: [track('/a.flac', { title: 'a' }), track('/b.flac', { title: 'b' })],
			run: async ({ w, state, value }: Awaited<ReturnType<typeof load>>) => {
				w.set('/a.flac', 'title', 'A');
				w.set('/b.flac', 'title', 'B');
				w.markWritten(['/a.flac']);
				expect(state().undoCount).toBe(0);
				expect(state().files[0]).toMatchObject({ edits: {}, original: { title: 'A' } });
				expect(value('/b.flac', 'title')).toBe('B');
				w.undo();
				expect(value('/b.flac', 'title')).toBe('B');
			}
		},
		{
			name: 'sort of 10, blank, 2, x both ways',
			tracks: [track('/1', { track_number: 10 }), track('/2', {}), track('/3', { track_number: 2 }), track('/4', { track_number: 'x' as unknown as number })],
			run: async ({ w, order, state }: Awaited<ReturnType<typeof load>>) => {
				w.sortBy('track_number', true);
				expect(order('track_number')).toEqual(['2', '10', '', 'x']);
				w.sortBy('track_number', false);
				expect(order('track_number')).toEqual(['10', '2', '', 'x']);
				expect(state().revision).toBe(0);
			}
		}
	])('$name', async ({ tracks, run }) => {
		await run(await load(tracks));
	});

	it('a failed read counts as an empty result', async () => {
		const { state } = await load([track('/a.flac')], true);
		expect(state()).toMatchObject({ files: [], error: null, loading: false });
	});

	it('text sort: numeric collation, blanks last both ways, stable', async () => {
		const { w, order } = await load([track('/1', { album: 'b' }), track('/2', { album: '' }), track('/3', { album: 'a10' }), track('/4', { album: 'a2' }), track('/5', { album: ' ' })]);
		w.sortBy('album', true);
		expect(order('album')).toEqual(['a2', 'a10', 'b', '', ' ']);
		w.sortBy('album', false);
		expect(order('album')).toEqual(['b', 'a10', 'a2', '', ' ']);
	});
});

describe('title case', () => {
	it.each([
		['a day in may', 'A Day In May'],
		['AB/CD', 'Ab/Cd'],
		['x (live) [remix]-y/z', 'X (Live) [Remix]-Y/Z'],
		['éTé "à" l\'ombre', 'ÉTé "À" L\'ombre'],
		['', '']
	])('%s → %s', async (input, output) => {
		const { titleCase } = await import('./tag-workshop');
		expect(titleCase(input)).toBe(output);
	});
});

describe('recording', () => {
	it('nested groups make one step; selection is not recorded', async () => {
		const { w, state, value } = await load([track('/a.flac', { artist: 'x' }), track('/b.flac', { artist: 'y' })]);
		w.group(() => {
			w.set('/a.flac', 'artist', 'A');
			w.group(() => w.setOnSelected('genre', 'Jazz'));
			w.setCoverOn(['/b.flac'], { path: '/tmp/c.jpg', src: 'data:c' });
		});
		expect(state()).toMatchObject({ undoCount: 1, revision: 1 });
		w.selectNone();
		w.toggle('/a.flac');
		w.selectAll(['/b.flac', '/nope']);
		expect([...state().selected]).toEqual(['/b.flac']);
		expect(state()).toMatchObject({ undoCount: 1, revision: 1 });
		w.undo();
		expect([value('/a.flac', 'artist'), value('/b.flac', 'genre'), String(w.fileOf('/b.flac')!.pendingCover)]).toEqual(['x', '', 'null']);
	});

	it('a group that changes nothing records nothing; untouched files keep their entry', async () => {
		const { w, state } = await load([track('/a.flac', { genre: 'Jazz' }), track('/b.flac', { genre: 'Rock' })]);
		const before = state().files;
		w.group(() => w.set('/a.flac', 'genre', 'Jazz'));
		expect(state()).toMatchObject({ revision: 0, undoCount: 0 });
		w.set('/a.flac', 'genre', 'Soul');
		expect(state().files[1]).toBe(before[1]);
		expect(state().files[0]).not.toBe(before[0]);
	});

	it('over 5,000 files a change to two keeps every other entry, and its undo restores only those two', async () => {
		const many = Array.from({ length: 5000 }, (_, i) => track(`/m/${i}.flac`, { genre: 'Rock' }));
		const { w, state, value } = await load(many);
		w.setOnSelected('genre', 'Jazz');
		w.selectAll(['/m/10.flac', '/m/4000.flac']);
		const before = state().files;
		w.setOnSelected('genre', 'Soul');
		const after = state().files;
		expect(after.filter((f, i) => f !== before[i]).map((f) => f.path)).toEqual(['/m/10.flac', '/m/4000.flac']);
		w.undo();
		expect(state().files.filter((f, i) => f !== after[i]).map((f) => f.path)).toEqual(['/m/10.flac', '/m/4000.flac']);
		expect([value('/m/10.flac', 'genre'), value('/m/11.flac', 'genre')]).toEqual(['Jazz', 'Jazz']);
	});

	it('unreadable files are never edited, selected or written', async () => {
		const { w, state } = await load([track('/a.flac'), track('/b.wav', {}, false)]);
		w.set('/b.wav', 'title', 'x');
		w.toggle('/b.wav');
		w.selectAll();
		w.setOnSelected('title', 'T');
		expect(state().selected.has('/b.wav')).toBe(false);
		expect(w.pendingWrites()).toEqual([{ path: '/a.flac', edit: { title: 'T' } }]);
	});

	it('pendingWrites carries the pending cover as the front picture', async () => {
		const { w } = await load([track('/a.flac', { year: 1999 })]);
		w.set('/a.flac', 'year', '');
		w.setCoverOnSelected({ path: '/tmp/p.jpg', src: 'data:p' });
		expect(w.pendingWrites()).toEqual([{ path: '/a.flac', edit: { year: '', cover: { path: '/tmp/p.jpg', picture_type: 3 } } }]);
	});

	it('markWritten with what was sent keeps edits typed since and a cover picked since', async () => {
		const { w, state, value } = await load([track('/a.flac', { title: 'a', genre: 'x' }), track('/b.flac', { title: 'b' })]);
		w.set('/a.flac', 'genre', 'Jazz');
		w.setCoverOn(['/a.flac', '/b.flac'], { path: '/tmp/1.jpg', src: 'data:1' });
		const sent = w.pendingWrites();
		w.set('/a.flac', 'title', 'New');
		w.set('/a.flac', 'genre', 'Soul');
		w.setCoverOn(['/b.flac'], { path: '/tmp/2.jpg', src: 'data:2' });
		w.markWritten(['/a.flac', '/b.flac'], sent);
		const [a, b] = state().files;
		expect(a).toMatchObject({ original: { title: 'a', genre: 'Jazz' }, edits: { title: 'New', genre: 'Soul' }, cover: 'data:1', pendingCover: null });
		expect(b).toMatchObject({ edits: {}, cover: 'data:1', pendingCover: { path: '/tmp/2.jpg' } });
		w.set('/a.flac', 'genre', 'Jazz');
		expect(value('/a.flac', 'genre')).toBe('Jazz');
		expect(w.fileOf('/a.flac')!.edits).toEqual({ title: 'New' });
	});

	it('a newer load wins over an older one still reading', async () => {
		const old = deferred<WorkshopTrack[]>();
		installFakePage({
			commands: {
				get_all_settings: () => ({}),
				read_workshop_tracks: (a) => ((a.paths as string[])[0] === '/old' ? old.promise : [track('/new')])
			}
		});
		vi.resetModules();
		const { tagWorkshop } = await import('./tag-workshop');
		const first = tagWorkshop.load(['/old'], 'old');
		await tagWorkshop.load(['/new'], 'new', '/library/1/folders');
		old.resolve([track('/old')]);
		await first;
		expect(get(tagWorkshop)).toMatchObject({ source: 'new', origin: '/library/1/folders', loading: false });
		expect(get(tagWorkshop).files.map((f) => f.path)).toEqual(['/new']);
	});
});
