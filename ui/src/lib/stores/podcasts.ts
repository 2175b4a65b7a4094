// The subscriptions of the selected profile and the podcast commands the pages call.
import { get, writable } from 'svelte/store';
import { errorText, invoke, listen } from '$lib/bridge';
import { ensureLoader } from '$lib/online/ensure-loaded';
import type { DirectoryResult, Preview, Subscription, UpNextEntry } from '$lib/podcasts/types';
import { t } from './locale';
import { profilSelector } from './profiles';
import { toasts } from './toasts';

export interface PodcastState {
	podcasts: Subscription[];
	loaded: boolean;
	profilId: number | null;
}

type Call = <T>(command: string, args?: Record<string, unknown>) => Promise<T>;

const selectedId = (): number | null => get(profilSelector).profilSelected?.id ?? null;

export function createPodcastStore(call: Call = invoke, listenTo: typeof listen = listen) {
	const state = writable<PodcastState>({ podcasts: [], loaded: false, profilId: null });
	let value: PodcastState = { podcasts: [], loaded: false, profilId: null };
	state.subscribe((v) => (value = v));
	let sequence = 0;
	let listening = false;

	const edit = (fn: (list: Subscription[]) => Subscription[]) => state.set({ ...value, podcasts: fn(value.podcasts) });

	function listenOnce(): void {
		if (listening) return;
		listening = true;
		listenTo('podcasts-updated', () => void load()).catch((e) => console.error('[podcasts] écoute :', e));
		listenTo<string>('podcast-error', (m) => {
			toasts.push({ type: 'error', title: get(t)('podcasts.error_play'), message: typeof m.payload === 'string' ? m.payload : errorText(m.payload) });
		}).catch((e) => console.error('[podcasts] écoute :', e));
	}

	async function load(profilId: number | null = selectedId()): Promise<void> {
		if (profilId === null) return;
		listenOnce();
		const mine = ++sequence;
		try {
			const podcasts = await call<Subscription[]>('get_podcasts', { profilId });
			if (mine === sequence) state.set({ podcasts: podcasts ?? [], loaded: true, profilId });
		} catch (e) {
			console.error('[podcasts] chargement :', e);
		}
	}

	const ensureLoaded = ensureLoader((profilId) => value.profilId === profilId && value.loaded, load);

	async function reloadOne(podcastId: number): Promise<Subscription | null> {
		const one = await call<Subscription | null>('get_podcast', { podcastId });
		if (one) edit((list) => list.map((p) => (p.id === podcastId ? one : p)));
		else edit((list) => list.filter((p) => p.id !== podcastId));
		return one;
	}

	return {
		subscribe: state.subscribe,
		load,
		ensureLoaded,
		reloadOne,
		search: (term: string, country: string) => call<DirectoryResult[]>('podcast_search', { term, country }),
		top: (country: string, genre: number | null) => call<DirectoryResult[]>('podcast_top', { country, genre }),
		async latest(limit = 20): Promise<UpNextEntry[]> {
			const profilId = selectedId();
			if (profilId === null) return [];
			return call<UpNextEntry[]>('get_podcast_latest', { profilId, limit });
		},
		async follow(url: string): Promise<Subscription> {
			const profilId = selectedId();
			if (profilId === null) throw 'aucun profil';
			const show = await call<Subscription>('podcast_subscribe', { profilId, url });
			if (value.profilId === profilId) edit((list) => [show, ...list.filter((p) => p.id !== show.id)]);
			return show;
		},
		async setPinned(podcastId: number, pinned: boolean): Promise<void> {
			const before = value.podcasts.find((p) => p.id === podcastId)?.pinned;
			edit((list) => list.map((p) => (p.id === podcastId ? { ...p, pinned } : p)));
			try {
				await call('set_podcast_pinned', { podcastId, pinned });
			} catch (e) {
				if (before !== undefined) edit((list) => list.map((p) => (p.id === podcastId ? { ...p, pinned: before } : p)));
				throw e;
			}
		},
		async setAutoDownload(podcastId: number, on: boolean): Promise<void> {
			await call('set_podcast_auto_download', { podcastId, on });
			edit((list) => list.map((p) => (p.id === podcastId ? { ...p, auto_download: on } : p)));
		},
		preview: (url: string) => call<Preview>('podcast_preview', { url }),
		async unfollow(podcastId: number): Promise<void> {
			await call('podcast_unsubscribe', { podcastId });
			edit((list) => list.filter((p) => p.id !== podcastId));
		},
		async refresh(podcastId: number): Promise<number> {
			const found = await call<number>('podcast_refresh', { podcastId });
			await reloadOne(podcastId);
			return found ?? 0;
		},
		async refreshAll(): Promise<number> {
			const found = await call<number>('podcast_refresh', { podcastId: null });
			await load();
			return found ?? 0;
		}
	};
}

export const podcastStore = createPodcastStore();
export type PodcastStore = typeof podcastStore;

/** The list when it is the selected profile's, else nothing. */
export function shownPodcasts(s: PodcastState, profilId: number | null): Subscription[] {
	return profilId !== null && s.profilId === profilId ? s.podcasts : [];
}
