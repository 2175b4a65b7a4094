import { afterEach, describe, expect, it, vi } from 'vitest';
import { deferred, installFakePage, settle, type Answer } from '$lib/testing/fake-page';
import { entries, entry } from '$lib/testing/queue-entries';
import type { QueueItem } from '$lib/tracks/queue-items';
import * as profiles from './profiles';
import { createQueueState, type QueueState } from './queue';

const list = entries;

/** A seeded source of uniform numbers in [0, 1). */
function seeded(seed: number): () => number {
	let a = seed >>> 0;
	return () => {
		a = (a + 0x6d2b79f5) >>> 0;
		let t = a;
		t = Math.imul(t ^ (t >>> 15), t | 1);
		t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
		return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
	};
}

const QUEUE_COMMANDS = [
	'replace_queue_tracks',
	'update_queue_state_index',
	'add_queue_track',
	'remove_queue_track',
	'clear_queue',
	'update_queue_state_shuffled',
	'update_queue_state_repeat_mode'
];

async function load(saved: Partial<QueueState> = {}, extra: Record<string, Answer> = {}, random?: () => number) {
	const commands: Record<string, Answer> = { get_queue: () => ({ profilId: 1, currentIndex: -1, tracks: [], isShuffled: false, repeatMode: 'off', ...saved }) };
	for (const name of QUEUE_COMMANDS) commands[name] = () => null;
	const page = installFakePage({ commands: { ...commands, ...extra } });
	// A fresh queue each test; the modules load once.
	profiles.profilSelector.setProfile(null);
	const queue = createQueueState(random);
	await queue.init();
	page.calls.length = 0;
	/** The commands sent once every write went out, as name and arguments without the profile. */
	const sent = async () => {
		await queue.written();
		return page.calls.map((c) => {
			const { profilId, ...rest } = c.args;
			expect(profilId).toBeTypeOf('number');
			return [c.name, rest] as [string, Record<string, unknown>];
		});
	};
	return { page, queue, profiles, sent };
}

afterEach(() => vi.restoreAllMocks());

describe('next index', () => {
	const cases: { name: string; n: number; current: number; repeat: 'off' | 'one' | 'all'; skip?: number[]; want: number | null }[] = [
		{ name: 'empty queue: none', n: 0, current: -1, repeat: 'off', want: null },
		{ name: 'no current entry: the first', n: 3, current: -1, repeat: 'off', want: 0 },
		{ name: 'the following entry', n: 3, current: 0, repeat: 'off', want: 1 },
		{ name: 'last entry, repeat off: none', n: 3, current: 2, repeat: 'off', want: null },
		{ name: 'last entry, repeat all: the first', n: 3, current: 2, repeat: 'all', want: 0 },
		{ name: 'repeat one: the current entry, not skipped', n: 3, current: 1, repeat: 'one', skip: [1], want: 1 },
		{ name: 'skips unavailable entries', n: 4, current: 0, repeat: 'off', skip: [1, 2], want: 3 },
		{ name: 'repeat all reaches the current entry last', n: 3, current: 1, repeat: 'all', skip: [0, 2], want: 1 },
		{ name: 'every entry unavailable under repeat all: none', n: 3, current: 1, repeat: 'all', skip: [0, 1, 2], want: null }
	];
	for (const c of cases) {
		it(c.name, async () => {
			const { queue, sent } = await load({ tracks: list(c.n), currentIndex: c.current, repeatMode: c.repeat });
			const skip = new Set((c.skip ?? []).map((i) => `/m/${i}.flac`));
			expect(queue.next((e) => skip.has(e.path))).toBe(c.want !== null);
			expect(queue.get().currentIndex).toBe(c.want ?? c.current);
			expect(await sent()).toEqual(c.want === null ? [] : [['update_queue_state_index', { currentIndex: c.want }]]);
		});
	}
});

describe('previous', () => {
	const cases: { name: string; n: number; current: number; repeat: 'off' | 'one' | 'all'; want: number | null }[] = [
		{ name: 'empty queue: nothing', n: 0, current: -1, repeat: 'off', want: null },
		{ name: 'one back', n: 3, current: 2, repeat: 'one', want: 1 },
		{ name: 'first entry stays first', n: 3, current: 0, repeat: 'off', want: 0 },
		{ name: 'first entry, repeat all: the last', n: 3, current: 0, repeat: 'all', want: 2 }
	];
	for (const c of cases) {
		it(c.name, async () => {
			const { queue, sent } = await load({ tracks: list(c.n), currentIndex: c.current, repeatMode: c.repeat });
			queue.previous();
			expect(queue.get().currentIndex).toBe(c.want ?? c.current);
			expect(await sent()).toEqual(c.want === null ? [] : [['update_queue_state_index', { currentIndex: c.want }]]);
		});
	}
});

describe('shuffle', () => {
	it('puts the playing entry 7 of 20 first and brings the order back', async () => {
		const { queue, sent, page } = await load({ tracks: list(20), currentIndex: 7 }, {}, seeded(42));
		await queue.setIsShuffled(true);
		const on = queue.get();
		expect(on.tracks[0].queueId).toBe('q7');
		expect(on.currentIndex).toBe(0);
		expect(on.isShuffled).toBe(true);
		expect(on.tracks.map((t) => t.position)).toEqual([...Array(20).keys()]);
		expect(on.tracks.map((t) => t.queueId).sort()).toEqual(list(20).map((t) => t.queueId).sort());
		expect(on.tracks.map((t) => t.queueId)).not.toEqual(list(20).map((t) => t.queueId));
		expect(await sent()).toEqual([
			['replace_queue_tracks', { payload: on.tracks }],
			['update_queue_state_index', { currentIndex: 0 }],
			['update_queue_state_shuffled', { isShuffled: true }]
		]);
		page.calls.length = 0;
		await queue.setIsShuffled(false);
		expect(queue.get().tracks.map((t) => t.queueId)).toEqual(list(20).map((t) => t.queueId));
		expect(queue.get().currentIndex).toBe(7);
		expect(await sent()).toEqual([
			['replace_queue_tracks', { payload: list(20) }],
			['update_queue_state_index', { currentIndex: 7 }],
			['update_queue_state_shuffled', { isShuffled: false }]
		]);
	});

	it('the same seed gives the same order', async () => {
		const a = await load({ tracks: list(20), currentIndex: 7 }, {}, seeded(7));
		await a.queue.setIsShuffled(true);
		const b = await load({ tracks: list(20), currentIndex: 7 }, {}, seeded(7));
		await b.queue.setIsShuffled(true);
		expect(a.queue.get().tracks).toEqual(b.queue.get().tracks);
	});

	it('an empty queue shuffles to an empty list at index 0', async () => {
		const { queue } = await load({}, {}, seeded(1));
		await queue.setIsShuffled(true);
		expect(queue.get()).toMatchObject({ tracks: [], currentIndex: 0, isShuffled: true });
	});

	it('the saved order follows adds and removals made while shuffled', async () => {
		const { queue } = await load({ tracks: list(4), currentIndex: 1 }, {}, seeded(3));
		await queue.setIsShuffled(true);
		await queue.enqueue(entry(10));
		await queue.addTrack(entry(11));
		await queue.removeTrack('q3');
		await queue.setIsShuffled(false);
		expect(queue.get().tracks.map((t) => t.queueId)).toEqual(['q0', 'q1', 'q11', 'q2', 'q10']);
		expect(queue.get().currentIndex).toBe(1);
	});

	it('without a saved order only the flag goes off', async () => {
		const { queue, sent } = await load({ tracks: list(3), currentIndex: 2, isShuffled: true });
		await queue.setIsShuffled(false);
		expect(queue.get()).toMatchObject({ tracks: list(3), currentIndex: 2, isShuffled: false });
		expect(await sent()).toEqual([['update_queue_state_shuffled', { isShuffled: false }]]);
	});
});

describe('context builder (loadContext)', () => {
	const cases: { name: string; shuffled: boolean; path: string; index: number; first: string }[] = [
		{ name: 'in order, on the path', shuffled: false, path: '/m/3.flac', index: 3, first: 'q0' },
		{ name: 'in order, path absent: the first', shuffled: false, path: '/elsewhere.flac', index: 0, first: 'q0' },
		{ name: 'shuffled: the path first', shuffled: true, path: '/m/3.flac', index: 0, first: 'q3' }
	];
	for (const c of cases) {
		it(c.name, async () => {
			const { queue, sent } = await load({ isShuffled: c.shuffled }, {}, seeded(9));
			const given = list(6).map((t) => ({ ...t, position: 40 + t.position }));
			const current = queue.loadContext(given, c.path);
			const q = queue.get();
			expect(q.currentIndex).toBe(c.index);
			expect(q.tracks[0].queueId).toBe(c.first);
			expect(current?.queueId).toBe(q.tracks[c.index].queueId);
			expect(q.tracks.map((t) => t.position)).toEqual([0, 1, 2, 3, 4, 5]);
			expect(await sent()).toEqual([
				['replace_queue_tracks', { payload: q.tracks }],
				['update_queue_state_index', { currentIndex: c.index }]
			]);
		});
	}

	it('an empty list changes nothing', async () => {
		const { queue, sent } = await load({ tracks: list(2), currentIndex: 1 });
		expect(queue.loadContext([], '/m/0.flac')).toBeNull();
		expect(queue.get().tracks).toEqual(list(2));
		expect(await sent()).toEqual([]);
	});
});

describe('reorderTracks', () => {
	const cases: { name: string; current: number; from: number; to: number; index: number; order?: string[] }[] = [
		{ name: 'the current entry moves: the index follows', current: 2, from: 2, to: 5, index: 5 },
		{ name: 'an entry moves across it forwards', current: 2, from: 0, to: 4, index: 1, order: ['q1', 'q2', 'q3', 'q4', 'q0', 'q5'] },
		{ name: 'an entry moves across it backwards', current: 2, from: 4, to: 0, index: 3 },
		{ name: 'an entry moves after it', current: 2, from: 3, to: 5, index: 2 },
		{ name: 'out of range: nothing', current: 2, from: 6, to: 0, index: 2 }
	];
	for (const c of cases) {
		it(c.name, async () => {
			const { queue, sent } = await load({ tracks: list(6), currentIndex: c.current });
			await queue.reorderTracks(c.from, c.to);
			const q = queue.get();
			expect(q.currentIndex).toBe(c.index);
			if (c.order) expect(q.tracks.map((t) => t.queueId)).toEqual(c.order);
			const moved = c.from < 6;
			expect(await sent()).toEqual(
				moved
					? [
							['replace_queue_tracks', { payload: q.tracks }],
							['update_queue_state_index', { currentIndex: c.index }]
						]
					: []
			);
			if (moved) expect(q.tracks.map((t) => t.position)).toEqual([0, 1, 2, 3, 4, 5]);
		});
	}
});

describe('dropTracks', () => {
	const cases: { name: string; current: number; drop: number[]; index: number; left: string[] | null }[] = [
		{ name: 'entries before the current one', current: 3, drop: [0, 1], index: 1, left: ['q2', 'q3', 'q4'] },
		{ name: 'the current entry: no current entry', current: 2, drop: [2], index: -1, left: ['q0', 'q1', 'q3', 'q4'] },
		{ name: 'no match: nothing', current: 1, drop: [9], index: 1, left: null }
	];
	for (const c of cases) {
		it(c.name, async () => {
			const { queue, sent } = await load({ tracks: list(5), currentIndex: c.current });
			const paths = new Set(c.drop.map((i) => `/m/${i}.flac`));
			await queue.dropTracks((p) => paths.has(p));
			const q = queue.get();
			expect(q.currentIndex).toBe(c.index);
			expect(q.tracks.map((t) => t.queueId)).toEqual(c.left ?? list(5).map((t) => t.queueId));
			expect(await sent()).toEqual(
				c.left
					? [
							['replace_queue_tracks', { payload: q.tracks.map((t, position) => ({ ...t, position })) }],
							['update_queue_state_index', { currentIndex: c.index }]
						]
					: []
			);
		});
	}
});

describe('the ordered writes', () => {
	it('a held replace, two whole-list writes and an add behind it: the last replace, then the add', async () => {
		const held = deferred();
		let first = true;
		const { queue, page } = await load({}, {
			replace_queue_tracks: () => (first ? ((first = false), held.promise) : null)
		});
		await queue.loadTracks(list(2));
		await queue.loadTracks(list(3));
		await queue.loadTracks(list(4));
		await queue.enqueue(entry(9));
		await settle();
		expect(page.names()).toEqual(['replace_queue_tracks']);
		held.resolve(null);
		await queue.written();
		expect(page.calls.map((c) => [c.name, (c.args.payload as QueueItem[] | undefined)?.length ?? c.args.currentIndex])).toEqual([
			['replace_queue_tracks', 2],
			['update_queue_state_index', 0],
			['replace_queue_tracks', 4],
			['update_queue_state_index', 0],
			['add_queue_track', undefined]
		]);
		expect((page.calls[4].args.payload as QueueItem).position).toBe(4);
		expect((page.calls[2].args.payload as QueueItem[]).map((t) => t.position)).toEqual([0, 1, 2, 3]);
	});

	it('each write carries the profile it was made for', async () => {
		const held = deferred();
		const { queue, page, profiles } = await load({}, { replace_queue_tracks: () => held.promise });
		await queue.loadTracks(list(1));
		profiles.profilSelector.setProfile({ id: 2, name: 'B', avatar: null, color: '#fff', role: 'User' });
		const switched = queue.init();
		held.resolve(null);
		await switched;
		await queue.enqueue(entry(5));
		await queue.written();
		expect(page.calls.map((c) => [c.name, c.args.profilId])).toEqual([
			['replace_queue_tracks', 1],
			['update_queue_state_index', 1],
			['get_queue', 2],
			['add_queue_track', 2]
		]);
	});

	it('a failed write is a console line and the next one still goes', async () => {
		const error = vi.spyOn(console, 'error').mockImplementation(() => {});
		const { queue, sent } = await load({}, { add_queue_track: () => Promise.reject('disk I/O error') });
		await queue.enqueue(entry(1));
		await queue.setRepeatMode('all');
		expect((await sent()).map((c) => c[0])).toEqual(['add_queue_track', 'update_queue_state_repeat_mode']);
		expect(error).toHaveBeenCalledWith("❌ Erreur SQLite lors de l'ajout :", 'disk I/O error');
		expect(queue.get().tracks).toHaveLength(1);
	});
});

describe('operations', () => {
	it('enqueue after a removal takes the largest position + 1', async () => {
		const { queue, sent } = await load({ tracks: list(3), currentIndex: 0 });
		await queue.removeTrack('q1');
		await queue.enqueue(entry(7));
		expect(queue.get().tracks.map((t) => [t.queueId, t.position])).toEqual([['q0', 0], ['q2', 2], ['q7', 3]]);
		expect(await sent()).toEqual([
			['remove_queue_track', { queueId: 'q1' }],
			['add_queue_track', { payload: { ...entry(7), position: 3 } }]
		]);
	});

	it('addTrack with no current entry goes first and leaves the index at −1', async () => {
		const { queue, sent } = await load({ tracks: list(2), currentIndex: -1 });
		await queue.addTrack(entry(5));
		expect(queue.get().tracks.map((t) => t.queueId)).toEqual(['q5', 'q0', 'q1']);
		expect(queue.get().currentIndex).toBe(-1);
		expect((await sent()).map((c) => c[0])).toEqual(['replace_queue_tracks', 'update_queue_state_index']);
	});

	it('clear also turns shuffle and repeat off in the backend', async () => {
		const { queue, sent } = await load({ tracks: list(3), currentIndex: 1, isShuffled: true, repeatMode: 'all' });
		await queue.clear();
		expect(queue.get()).toEqual({ currentIndex: -1, tracks: [], isShuffled: false, repeatMode: 'off' });
		expect(await sent()).toEqual([
			['clear_queue', {}],
			['update_queue_state_shuffled', { isShuffled: false }],
			['update_queue_state_repeat_mode', { repeatMode: 'off' }]
		]);
	});

	it('loadTrack makes one entry of the file with its first picture', async () => {
		const record = {
			path: '/m/a.flac',
			duration: 12.5,
			tags: { title: 'A', artist: 'B', attached_images: [{ image_src: 'data:image/png;base64,AA' }] }
		};
		const { queue, page } = await load({ tracks: list(3), currentIndex: 1 }, { open_file: () => record });
		const made = await queue.loadTrack('/m/a.flac');
		expect(made).toMatchObject({ path: '/m/a.flac', title: 'A', artist: 'B', duration: 12.5, cover: 'data:image/png;base64,AA', position: 0, profilId: 1 });
		expect(made.queueId).toMatch(/^[0-9a-f-]{36}$/);
		expect(queue.get()).toMatchObject({ tracks: [made], currentIndex: 0 });
		await queue.written();
		expect(page.names()).toEqual(['open_file', 'replace_queue_tracks', 'update_queue_state_index']);
	});

	it('an init that fails leaves the empty queue', async () => {
		const error = vi.spyOn(console, 'error').mockImplementation(() => {});
		const { queue } = await load({ tracks: list(2), currentIndex: 0 });
		const { page } = { page: installFakePage({ commands: { get_queue: () => Promise.reject('locked') } }) };
		expect(page.calls).toEqual([]);
		await queue.init();
		expect(queue.get()).toEqual({ currentIndex: -1, tracks: [], isShuffled: false, repeatMode: 'off' });
		expect(error).toHaveBeenCalledWith("❌ Impossible de charger la file d'attente :", 'locked');
	});
});
