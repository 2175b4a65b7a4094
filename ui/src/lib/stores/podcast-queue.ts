// A playing list of podcast episodes; while active it decides what follows instead of the
// play queue. Never kept.
import { writable } from 'svelte/store';
import type { QueueItem } from '$lib/tracks/queue-items';

export interface PodcastQueueState {
	tracks: QueueItem[];
	index: number;
	active: boolean;
}

function createPodcastQueue() {
	const state = writable<PodcastQueueState>({ tracks: [], index: -1, active: false });
	let value: PodcastQueueState = { tracks: [], index: -1, active: false };
	state.subscribe((v) => (value = v));
	const move = (index: number): QueueItem => {
		state.set({ ...value, index });
		return value.tracks[index];
	};

	return {
		subscribe: state.subscribe,
		get: (): PodcastQueueState => value,
		start(entries: QueueItem[]): void {
			state.set({ tracks: [...entries], index: 0, active: entries.length > 0 });
		},
		/** The next episode, or null at the end (the index stays). */
		advance(): QueueItem | null {
			return value.index + 1 < value.tracks.length ? move(value.index + 1) : null;
		},
		/** The episode before (the first again at the first). */
		back(): QueueItem | null {
			if (value.index < 0 || value.tracks.length === 0) return null;
			return move(Math.max(0, value.index - 1));
		},
		jump(queueId: string): QueueItem | null {
			const at = value.tracks.findIndex((t) => t.queueId === queueId);
			return at < 0 ? null : move(at);
		},
		/** Right after the current episode; other entries of the same path leave. */
		addNext(entry: QueueItem): void {
			const current = value.tracks[value.index];
			const tracks = value.tracks.filter((t) => t.path !== entry.path);
			const at = current ? tracks.indexOf(current) : -1;
			tracks.splice(Math.min(tracks.length, at + 1), 0, entry);
			state.set({ ...value, tracks, index: current && tracks.includes(current) ? tracks.indexOf(current) : value.index });
		},
		enqueue(entry: QueueItem): void {
			if (value.tracks.some((t) => t.path === entry.path)) return;
			state.set({ ...value, tracks: [...value.tracks, entry] });
		},
		detach(): void {
			if (value.active) state.set({ ...value, active: false });
		},
		isActive: (): boolean => value.active
	};
}

export const podcastQueue = createPodcastQueue();
