// Episodes turned into the player's podcast queue: play one with the unplayed episodes that
// follow it, or add one next or at the end.
import { get } from 'svelte/store';
import { playerService } from '$lib/player/service';
import { podcastQueue } from '$lib/stores/podcast-queue';
import { profilSelector } from '$lib/stores/profiles';
import type { QueueItem } from '$lib/tracks/queue-items';

export const MAX_FOLLOWERS = 50;

/** What an episode carries into the queue. */
export interface PlayableEpisode {
	id?: number;
	title: string;
	path: string;
	duration?: number | null;
	played?: boolean;
}

export interface ShowInfo {
	title: string;
	cover: string | null;
}

function item(episode: PlayableEpisode, show: ShowInfo, position: number): QueueItem {
	const entry: QueueItem = {
		queueId: crypto.randomUUID(),
		profilId: get(profilSelector).profilSelected?.id ?? 1,
		path: episode.path,
		title: episode.title,
		artist: show.title,
		position
	} as QueueItem;
	if (typeof episode.duration === 'number' && episode.duration > 0) entry.duration = episode.duration;
	if (show.cover) entry.cover = show.cover;
	return entry;
}

/** The episode and at most 50 of the following ones, unplayed and not itself, as queue items. */
export function episodeQueue(show: ShowInfo, episode: PlayableEpisode, following: readonly PlayableEpisode[]): QueueItem[] {
	const same = (e: PlayableEpisode) => e === episode || (episode.id !== undefined && e.id === episode.id) || e.path === episode.path;
	const rest = following.filter((e) => !e.played && !same(e)).slice(0, MAX_FOLLOWERS);
	return [episode, ...rest].map((e, i) => item(e, show, i));
}

/** Starts the podcast queue with the episode and its followers and plays the first. */
export async function playEpisodes(show: ShowInfo, episode: PlayableEpisode, following: readonly PlayableEpisode[]): Promise<void> {
	try {
		const list = episodeQueue(show, episode, following);
		podcastQueue.start(list);
		await playerService.playFile(list[0], true);
	} catch (e) {
		console.error('[podcasts] lecture :', e);
	}
}

export function addEpisodeNext(show: ShowInfo, episode: PlayableEpisode): void {
	podcastQueue.addNext(item(episode, show, 0));
}

export function enqueueEpisode(show: ShowInfo, episode: PlayableEpisode): void {
	podcastQueue.enqueue(item(episode, show, podcastQueue.get().tracks.length));
}
