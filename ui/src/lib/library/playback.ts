// The one port through which library pages reach the queue and the player. The player part sets
// it once it exists; until then every call resolves and does nothing, and nothing plays.
import { get, readable, writable, type Readable } from 'svelte/store';

/** A track as lists hand it to the player: at least its path. */
export interface PlayEntry {
	path: string;
	[field: string]: unknown;
}

export interface Lecture {
	path: string | null;
	status: string;
}

export interface PlaybackPort {
	/** Plays `path` with `entries` as its list. */
	playFromList(path: string, entries: PlayEntry[]): Promise<unknown>;
	/** Selects `path` in `entries` without playing. */
	selectFromList(path: string, entries: PlayEntry[]): Promise<unknown>;
	/** Loads the entries into the queue, then plays the first. */
	playEntries(entries: PlayEntry[]): Promise<unknown>;
	/** Puts the entry right after the playing one. */
	playNext(entry: PlayEntry): Promise<unknown>;
	/** Appends the entry to the queue. */
	enqueue(entry: PlayEntry): Promise<unknown>;
	/** Drops the queued tracks with these paths. */
	dropPaths(paths: string[]): Promise<unknown>;
	/** The playing row's path and the player's status. */
	lecture: Readable<Lecture>;
	/** Play counts and the like, as the player keeps them; null without a player. */
	playStats: Readable<unknown>;
}

const done = () => Promise.resolve();

export const INERT_PLAYBACK: PlaybackPort = Object.freeze({
	playFromList: done,
	selectFromList: done,
	playEntries: done,
	playNext: done,
	enqueue: done,
	dropPaths: done,
	lecture: readable<Lecture>({ path: null, status: 'ready' }),
	playStats: readable<unknown>(null)
});

const port = writable<PlaybackPort>(INERT_PLAYBACK);

/** Sets the port; the result puts the inert one back if it is still `value`. */
export function setPlaybackPort(value: PlaybackPort): () => void {
	port.set(value);
	return () => {
		if (get(port) === value) port.set(INERT_PLAYBACK);
	};
}

/** The port in use now. */
export const playback = (): PlaybackPort => get(port);
export const playbackPort: Readable<PlaybackPort> = { subscribe: port.subscribe };
