// What plays: the playback state every player view reads, the playing row's path and status,
// the play counts track lists merge into their rows, and the playback speed.
import { writable, type Readable } from 'svelte/store';
import type { OpenedFile } from '$lib/frame/open-files';

export type PlayerStatus = 'ready' | 'idle' | 'playing' | 'paused' | 'ended';

export interface PlayerState {
	pathFile: string | null;
	audioFile: OpenedFile | null;
	/** Seconds, as the backend last reported it. */
	duration: number;
	status: PlayerStatus;
	backendPosition: number;
	shownPosition: number;
	/** `queueId` of the loaded queue entry. */
	trackId: string | null;
	isPreparing: boolean;
}

export const INITIAL_PLAYER: PlayerState = Object.freeze({
	pathFile: null,
	audioFile: null,
	duration: 0,
	status: 'ready',
	backendPosition: 0,
	shownPosition: 0,
	trackId: null,
	isPreparing: false
});

/** What the player needs of the queue, installed by the queue store when it is created. */
export interface QueuePort {
	removeTrack(queueId: string): Promise<void>;
}

let queuePort: QueuePort | null = null;

export function setQueuePort(port: QueuePort | null): void {
	queuePort = port;
}

function createPlayer() {
	const state = writable<PlayerState>(INITIAL_PLAYER);
	let value: PlayerState = INITIAL_PLAYER;
	state.subscribe((v) => (value = v));
	return {
		subscribe: state.subscribe,
		/** The value now, without a subscription. */
		get: (): PlayerState => value,
		/**
		 * `quiet`: the value changes for `get` and for the next update, but no view is told (a
		 * position report while the page is hidden: nothing is shown, nothing is redrawn).
		 */
		update(fields: Partial<PlayerState>, quiet = false): void {
			if (quiet) value = { ...value, ...fields };
			else state.set({ ...value, ...fields });
		},
		clear(): void {
			state.set(INITIAL_PLAYER);
		},
		/** The player bar's close button: nothing loaded, and the entry leaves the queue. */
		clearTrack(queueId: string): Promise<void> {
			state.set(INITIAL_PLAYER);
			return queuePort ? queuePort.removeTrack(queueId) : Promise.resolve();
		}
	};
}

export const player = createPlayer();

export interface Lecture {
	path: string | null;
	status: PlayerStatus;
}

/** The loaded path and the status; emits only when either changed. */
export const lecture: Readable<Lecture> = (() => {
	const out = writable<Lecture>({ path: null, status: 'ready' });
	let last: Lecture = { path: null, status: 'ready' };
	player.subscribe((p) => {
		if (p.pathFile === last.path && p.status === last.status) return;
		last = { path: p.pathFile, status: p.status };
		out.set(last);
	});
	return { subscribe: out.subscribe };
})();

export interface PlayStat {
	play_count: number;
	last_played_at: string | null;
}

function createPlayStats() {
	const { subscribe, update, set } = writable<Record<string, PlayStat>>({});
	return {
		subscribe,
		record: (path: string, stat: PlayStat) => update((m) => ({ ...m, [path]: stat })),
		clear: () => set({})
	};
}

/** Play counts by path, merged into track rows so a count shows without a reload. */
export const playStats = createPlayStats();

/** The speed menu's steps. */
export const SPEED_STEPS = [0.75, 1, 1.25, 1.5, 1.75, 2] as const;

/** The current playback speed factor. */
export const playbackSpeed = writable(1);
