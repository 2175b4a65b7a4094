// Playing an up-next entry: with the older unplayed episodes of its show after it.
import { invoke } from '$lib/bridge';
import { playEpisodes } from './play';
import type { Episode, UpNextEntry } from './types';

export async function playUpNext(entry: UpNextEntry, call: typeof invoke = invoke): Promise<void> {
	let episodes: Episode[] = [];
	try {
		episodes = (await call<Episode[]>('get_podcast_episodes', { podcastId: entry.podcast_id })) ?? [];
	} catch (e) {
		console.error('[podcasts] épisodes :', e);
	}
	const at = episodes.findIndex((e) => e.id === entry.id);
	const show = { title: entry.podcast_title, cover: entry.cover_path };
	// Not found (or not read): the entry alone, it has all the queue needs.
	if (at < 0) return playEpisodes(show, entry, []);
	return playEpisodes(show, episodes[at], episodes.slice(at + 1));
}
