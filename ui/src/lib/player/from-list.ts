// How track lists start or select playback: one request at a time, the newest winning, each
// waited for at most 8 s; the same path twice within 700 ms (a double click) plays once.
import { player } from '$lib/stores/player';
import { queueState, type QueueItem } from '$lib/stores/queue';
import { playerService } from './service';

const LIMIT_MS = 8000;
const TWICE_MS = 700;

let chain: Promise<unknown> = Promise.resolve();
let requests = 0;
let lastPath: string | null = null;
let lastAt = 0;

function queued(run: () => Promise<void>): Promise<void> {
	const mine = ++requests;
	const task = chain.then(() => (mine === requests ? run() : undefined)).catch((e) => console.error('Erreur play_file', e));
	chain = Promise.race([task, new Promise((r) => setTimeout(r, LIMIT_MS))]);
	return task;
}

/** The list as the queue around `path` (one entry or none: the single file); the entry to start. */
async function context(path: string, list: readonly QueueItem[]): Promise<QueueItem> {
	playerService.expectExplicitAction();
	const entry = list.length > 1 ? queueState.loadContext(list, path) : null;
	return entry ?? (await queueState.loadTrack(path));
}

/** Plays the row with `path`, `list` becoming the queue. */
export function playFromList(path: string, list: readonly QueueItem[]): Promise<void> {
	const t = Date.now();
	if (path === lastPath && t - lastAt < TWICE_MS) return Promise.resolve();
	lastPath = path;
	lastAt = t;
	return queued(async () => playerService.playFile(await context(path, list)));
}

/** Makes the row current and loads it, unless something plays or is paused. */
export function selectFromList(path: string, list: readonly QueueItem[]): Promise<void> {
	return queued(async () => {
		const status = player.get().status;
		if (status === 'playing' || status === 'paused') return;
		await playerService.preloadTrack(await context(path, list));
	});
}

/** Loads the entries as the queue and plays the first. */
export async function playEntries(entries: readonly QueueItem[]): Promise<void> {
	if (entries.length === 0) return;
	playerService.expectExplicitAction();
	await queueState.loadTracks(entries);
	const first = queueState.get().tracks[0];
	if (first) await playerService.playFile(first);
}
