import { get } from 'svelte/store';
import { describe, expect, it } from 'vitest';
import { entriesAfterSave, fileAfterSave } from '$lib/player/saved-row';
import { addedMessage } from '$lib/playlists/add';
import { queueItemsFromRows, type QueueItem } from './queue-items';
import type { TrackRow } from './row';
import { createSavedViews, SAVED_VIEWS_MAX, savedViews, withSavedResult, withSavedView, withSavedViews } from './saved-views';

const row = (path: string, title: string, extra: Partial<TrackRow> = {}): TrackRow => ({ id: path, path, title, artist: 'Old', rating: 4, play_count: 3, ...extra });
const saved = (path: string, title: string, extra: Partial<TrackRow> = {}): TrackRow => ({ ...row(path, title), artist: 'New', rating: null, play_count: 0, ...extra });

describe('rows shown over a tag save', () => {
	it('a row of the saved path takes the tag fields only; other rows stay the same objects', () => {
		const views = createSavedViews();
		views.publish(saved('/m/a.flac', 'Neige', { album: 'Hiver', tags: '{"title":"Neige"}' }));
		const rows = [row('/m/a.flac', 'Nege'), row('/m/b.flac', 'Pluie')];
		const shown = withSavedViews(rows, get(views));
		expect(shown[0]).toMatchObject({ title: 'Neige', artist: 'New', album: 'Hiver', tags: '{"title":"Neige"}', rating: 4, play_count: 3 });
		expect(shown[1]).toBe(rows[1]);
		expect(withSavedViews(rows.slice(1), get(views))).toEqual(rows.slice(1));
	});

	it('a later save of the same path wins; forget drops them all; the oldest go past the bound', () => {
		const views = createSavedViews();
		views.publish(saved('/m/a.flac', 'One'));
		views.publish(saved('/m/a.flac', 'Two'));
		expect(withSavedView(row('/m/a.flac', 'x'), get(views)).title).toBe('Two');
		views.forget();
		expect(withSavedView(row('/m/a.flac', 'x'), get(views)).title).toBe('x');
		for (let i = 0; i <= SAVED_VIEWS_MAX; i++) views.publish(saved(`/m/${i}.flac`, `T${i}`));
		expect(get(views).size).toBe(SAVED_VIEWS_MAX);
		expect(get(views).has('/m/0.flac')).toBe(false);
	});

	it('listeners get each saved row; answers without a path are ignored', () => {
		const views = createSavedViews();
		const heard: string[] = [];
		const stop = views.listen((r) => heard.push(String(r.title)));
		for (const answer of [null, 'text', { title: 'no path' }, { path: '', title: 'empty' }, saved('/m/a.flac', 'Kept')]) views.publish(answer);
		stop();
		views.publish(saved('/m/b.flac', 'After'));
		expect(heard).toEqual(['Kept']);
		expect([...get(views).keys()]).toEqual(['/m/a.flac', '/m/b.flac']);
	});

	it('search results: a track takes its saved title and artist, other kinds stay', () => {
		const views = createSavedViews();
		views.publish(saved('/m/a.flac', 'Neige', { artist: null }));
		const base = { id: '1', title: 'Nege', subtitle: 'Old', thumbnail_path: null, path: '/m/a.flac', library_id: 1 };
		expect(withSavedResult({ ...base, result_type: 'track' }, get(views))).toMatchObject({ title: 'Neige', subtitle: null });
		expect(withSavedResult({ ...base, result_type: 'album' }, get(views)).title).toBe('Nege');
	});
});

describe('the queue and the player after a save', () => {
	const item = (path: string, title: string): QueueItem => ({ queueId: path, profilId: 1, path, title, artist: 'Old', duration: 60, cover: '/c/1x/a.jpg', position: 0 });

	it('entries of the path take title, artist and cover; none of it gives null', () => {
		const list = [item('/m/a.flac', 'Nege'), item('/m/b.flac', 'Pluie')];
		const out = entriesAfterSave(list, saved('/m/a.flac', 'Neige', { thumbnail_path: null }));
		expect(out?.[0]).toMatchObject({ title: 'Neige', artist: 'New', cover: '/c/1x/a.jpg', queueId: '/m/a.flac', duration: 60 });
		expect(out?.[1]).toBe(list[1]);
		expect(entriesAfterSave(list, saved('/m/z.flac', 'Z'))).toBeNull();
	});

	it("the opened file takes the row's tag record but keeps its pictures", () => {
		const file = { path: '/m/a.flac', audio_format: 'FLAC', file_size: 1, duration: 60, bits_per_sample: 16, bitrate: 900, sample_rate: 44100, channels: 2,
			tags: { title: 'Nege', artist: 'Old', attached_images: [{ image_src: 'x' }] } };
		const cases: [string, Partial<TrackRow>, Record<string, unknown>][] = [
			['its tag record', saved('/m/a.flac', 'Neige', { tags: '{"title":"Neige","artist":"New","composer":"C","attached_images":[]}' }), { title: 'Neige', artist: 'New', composer: 'C' }],
			['its fields without a record', saved('/m/a.flac', 'Neige', { album: 'Hiver', tags: 'not json' }), { title: 'Neige', artist: 'New', album: 'Hiver' }]
		];
		for (const [name, view, tags] of cases) {
			const out = fileAfterSave(file, view);
			expect(out.tags, name).toMatchObject({ ...tags, attached_images: [{ image_src: 'x' }] });
		}
		expect(fileAfterSave(file, saved('/m/b.flac', 'B'))).toBe(file);
	});

	it('queue items made from a list read before the save carry the saved title', () => {
		savedViews.publish(saved('/m/q.flac', 'Saved title'));
		expect(queueItemsFromRows([row('/m/q.flac', 'Read title')], 1)[0].title).toBe('Saved title');
		savedViews.forget();
		expect(queueItemsFromRows([row('/m/q.flac', 'Read title')], 1)[0].title).toBe('Read title');
	});
});

describe('the toast of an add', () => {
	const tr = (key: string, v: Record<string, string | number> = {}) => `${key}|${Object.entries(v).map(([k, x]) => `${k}=${x}`).join(',')}`;
	const cases: [number, number, string][] = [
		[1, 1, 'notify.added_to|name=Mix'],
		[3, 1, 'notify.added_to_one|n=1,name=Mix'],
		[3, 3, 'notify.added_to_n|n=3,name=Mix']
	];
	it.each(cases)('%i rows, %i added', (rows, added, text) => {
		expect(addedMessage(rows, added, 'Mix', tr)).toBe(text);
	});
});
