import { get } from 'svelte/store';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { deferred, installFakePage, settle, type Answer } from '$lib/testing/fake-page';
import type { Subscription } from '$lib/podcasts/types';

const PROFILS = [
	{ id: 1, name: 'Default', avatar: null, color: '#22c55e', role: 'Admin' },
	{ id: 2, name: 'Other', avatar: null, color: '#8b5cf6', role: 'User' }
];

const show = (id: number, extra: Partial<Subscription> = {}): Subscription => ({
	id,
	feed_url: `https://feeds.example/${id}`,
	title: `Show ${id}`,
	author: null,
	description: null,
	image_url: null,
	cover_path: null,
	link: null,
	auto_download: false,
	pinned: false,
	episode_count: 1,
	new_count: 0,
	latest_at: null,
	created_at: null,
	...extra
});

async function start(commands: Record<string, Answer> = {}) {
	const page = installFakePage({ commands: { get_all_profiles: () => PROFILS, ...commands } });
	vi.resetModules();
	const profiles = await import('./profiles');
	await profiles.profilSelector.init();
	const store = await import('./podcasts');
	const toasts = await import('./toasts');
	return {
		page,
		...store,
		profiles,
		toasts: () => get(toasts.toasts),
		state: () => get(store.podcastStore),
		select: (id: number) => profiles.profilSelector.setProfile(PROFILS.find((p) => p.id === id) as never)
	};
}

afterEach(() => vi.restoreAllMocks());

describe('podcastStore', () => {
	it('keeps only the latest load, and a failed load keeps the list', async () => {
		const answers = [deferred<Subscription[]>(), deferred<Subscription[]>()];
		let calls = 0;
		const s = await start({ get_podcasts: () => answers[calls++].promise });
		const first = s.podcastStore.load();
		const second = s.podcastStore.load();
		answers[1].resolve([show(2)]);
		await second;
		answers[0].resolve([show(1)]);
		await first;
		expect(s.state()).toEqual({ podcasts: [show(2)], loaded: true, profilId: 1 });

		vi.spyOn(console, 'error').mockImplementation(() => {});
		const failing = await start({ get_podcasts: () => Promise.reject('base fermée') });
		await failing.podcastStore.load();
		expect(failing.state().loaded).toBe(false);
	});

	it('shows nothing of the former profile when the profile changes during a load', async () => {
		const answers = new Map([1, 2].map((id) => [id, deferred<Subscription[]>()]));
		const s = await start({ get_podcasts: (a) => answers.get(a.profilId as number)!.promise });
		const former = s.podcastStore.ensureLoaded(1);
		// A second ask for the same profile joins the running load.
		void s.podcastStore.ensureLoaded(1);
		expect(s.page.calls.filter((c) => c.name === 'get_podcasts')).toHaveLength(1);
		s.select(2);
		const current = s.podcastStore.ensureLoaded(2);
		answers.get(1)!.resolve([show(1)]);
		await former;
		expect(s.shownPodcasts(s.state(), 2)).toEqual([]);
		answers.get(2)!.resolve([show(7)]);
		await current;
		expect(s.shownPodcasts(s.state(), 2)).toEqual([show(7)]);
		// Already held: no new call.
		await s.podcastStore.ensureLoaded(2);
		expect(s.page.calls.filter((c) => c.name === 'get_podcasts')).toHaveLength(2);
	});

	it('puts a followed show first without a twin, and fails without a profile', async () => {
		const s = await start({ get_podcasts: () => [show(1), show(2)], podcast_subscribe: () => show(2, { title: 'Again' }) });
		await s.podcastStore.load();
		const got = await s.podcastStore.follow('feeds.example/2');
		expect(got.title).toBe('Again');
		expect(s.state().podcasts.map((p) => [p.id, p.title])).toEqual([[2, 'Again'], [1, 'Show 1']]);
		expect(s.page.calls.find((c) => c.name === 'podcast_subscribe')?.args).toEqual({ profilId: 1, url: 'feeds.example/2' });
		s.profiles.profilSelector.setProfile(null);
		await expect(s.podcastStore.follow('x.org/rss')).rejects.toBe('aucun profil');
	});

	it('sets the star at once and puts it back when the command fails', async () => {
		const pinned = deferred<null>();
		const s = await start({ get_podcasts: () => [show(1)], set_podcast_pinned: () => pinned.promise });
		await s.podcastStore.load();
		const asked = s.podcastStore.setPinned(1, true);
		expect(s.state().podcasts[0].pinned).toBe(true);
		pinned.reject('verrou');
		await expect(asked).rejects.toBe('verrou');
		expect(s.state().podcasts[0].pinned).toBe(false);
	});

	it('listens once: new episodes reload the list, a failed episode play is a toast', async () => {
		let lists = 0;
		const s = await start({ get_podcasts: () => [show(++lists)] });
		await s.podcastStore.load();
		await s.podcastStore.load();
		expect(s.page.listeners.get('podcasts-updated')?.size).toBe(1);
		s.page.emit('podcasts-updated', null);
		await settle();
		expect(s.state().podcasts).toEqual([show(3)]);
		s.page.emit('podcast-error', 'flux injoignable');
		expect(s.toasts().at(-1)).toMatchObject({ type: 'error', title: 'Lecture impossible', message: 'flux injoignable' });
	});

	it('removes a show that is gone on reloadOne, and after unfollow', async () => {
		const s = await start({ get_podcasts: () => [show(1), show(2)], get_podcast: (a) => (a.podcastId === 1 ? show(1, { new_count: 3 }) : null), podcast_unsubscribe: () => null });
		await s.podcastStore.load();
		await s.podcastStore.reloadOne(1);
		await s.podcastStore.reloadOne(2);
		expect(s.state().podcasts).toEqual([show(1, { new_count: 3 })]);
		await s.podcastStore.unfollow(1);
		expect(s.state().podcasts).toEqual([]);
	});
});
