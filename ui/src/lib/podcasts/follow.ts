// Following a show from anywhere on the pages: the addresses being followed (their cards spin),
// the toasts, and opening a directory card.
import { get, writable } from 'svelte/store';
import { goto } from '$app/navigation';
import { errorText } from '$lib/bridge';
import { t } from '$lib/stores/locale';
import { podcastStore } from '$lib/stores/podcasts';
import { toasts } from '$lib/stores/toasts';
import type { DirectoryResult, Subscription } from './types';

export const followingNow = writable<ReadonlySet<string>>(new Set());

const change = (url: string, on: boolean) =>
	followingNow.update((s) => {
		const next = new Set(s);
		if (on) next.add(url);
		else next.delete(url);
		return next;
	});

/** Follows `url`; the subscription, or null after a failure (toasted). */
export async function followShow(url: string): Promise<Subscription | null> {
	const tr = get(t);
	change(url, true);
	try {
		const show = await podcastStore.follow(url);
		toasts.push({ type: 'success', title: tr('podcasts.followed').replace('{title}', show.title) });
		return show;
	} catch (e) {
		toasts.push({ type: 'error', title: tr('podcasts.error_follow'), message: errorText(e) });
		return null;
	} finally {
		change(url, false);
	}
}

/** The subscription of a feed address among `list`. */
export const subscriptionOf = (list: readonly Subscription[], feedUrl: string): Subscription | undefined =>
	list.find((p) => p.feed_url === feedUrl);

/** Opens a directory card: its show page, after following it when needed. */
export async function openDirectoryCard(result: DirectoryResult, list: readonly Subscription[]): Promise<void> {
	const known = subscriptionOf(list, result.feed_url);
	const show = known ?? (await followShow(result.feed_url));
	if (show) await goto(`/podcasts/${show.id}`);
}

/** Turns the favourite mark of a show over; a failure is toasted (the store put it back). */
export function toggleFavourite(show: Subscription): void {
	podcastStore.setPinned(show.id, !show.pinned).catch((e) => toasts.push({ type: 'error', title: get(t)('notify.error'), message: errorText(e) }));
}
