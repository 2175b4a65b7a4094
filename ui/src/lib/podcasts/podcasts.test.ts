import { readdirSync, readFileSync } from 'node:fs';
import { join, relative } from 'node:path';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { isAddress } from '$lib/online/address';
import { countriesByName, directoryCountry } from '$lib/online/countries';
import { remoteArtwork } from '$lib/online/artwork';
import { installFakePage } from '$lib/testing/fake-page';
import { formatEpisodeDuration } from './format';
import { placeMenu } from './menu';
import { podcastsRowActive, podcastsSubtitle } from './sidebar';
import { readShowSort, sortChart, sortShows, type ShowSort } from './sort';
import type { DirectoryResult, Subscription, UpNextEntry } from './types';

const UNITS: Record<string, string> = { 'units.hour_short': 'h', 'units.min_short': 'min', 'podcasts.new_one': 'nouvel épisode', 'podcasts.new_n': 'nouveaux épisodes', 'podcasts.count_one': 'abonnement', 'podcasts.count_n': 'abonnements' };
const tr = (k: string) => UNITS[k] ?? k;

const show = (id: number, title: string, extra: Partial<Subscription> = {}): Subscription => ({
	id, feed_url: `https://f/${id}`, title, author: null, description: null, image_url: null, cover_path: null, link: null,
	auto_download: false, pinned: false, episode_count: 1, new_count: 0, latest_at: null, created_at: null, ...extra
});

afterEach(() => vi.restoreAllMocks());

describe('the search field', () => {
	it.each([
		['www.x.fr/feed', true],
		['feeds.example.org/rss', true],
		['  HTTP://x  ', true],
		['Https://x.org', true],
		['FEED:x', true],
		['itpc://x', true],
		['pcast:x', true],
		['podcast:x', true],
		['x fr/feed', false],
		['x.fr', false],
		['le monde', false],
		['www.x.fr/feed et plus', false],
		['ftp://x.org/a', false],
		['', false]
	])('%j counts as an address: %s', (text, address) => {
		expect(isAddress(text)).toBe(address);
	});
});

describe('durations', () => {
	it.each([
		[40, '40 s'],
		[39.6, '40 s'],
		[720, '12 min'],
		[3900, '1 h 05'],
		[3600, '1 h 00'],
		[0, ''],
		[-5, ''],
		[null, '']
	])('%j seconds read %j', (seconds, text) => {
		expect(formatEpisodeDuration(seconds, tr)).toBe(text);
	});
});

describe('orders', () => {
	const list = [
		show(1, 'Zeta', { latest_at: '2026-01-01 10:00:00', created_at: '2025-01-01 00:00:00', new_count: 1 }),
		show(2, 'Le Monde', { latest_at: '2026-02-01 10:00:00', created_at: '2025-03-01 00:00:00' }),
		show(3, 'Alpha', { latest_at: '2026-02-01 10:00:00', created_at: '2025-02-01 00:00:00', new_count: 4 }),
		show(4, 'Nova', { latest_at: null, pinned: true, created_at: '2024-01-01 00:00:00' }),
		show(5, 'Épisodes', { latest_at: null })
	];
	it.each<[ShowSort, string[]]>([
		// Favourites first; equal dates by name, "Le Monde" under M; missing dates last.
		['recent', ['Nova', 'Alpha', 'Le Monde', 'Zeta', 'Épisodes']],
		['name', ['Nova', 'Alpha', 'Épisodes', 'Le Monde', 'Zeta']],
		['added', ['Nova', 'Le Monde', 'Alpha', 'Zeta', 'Épisodes']],
		['new', ['Nova', 'Alpha', 'Zeta', 'Le Monde', 'Épisodes']]
	])('%s', (sort, titles) => {
		expect(sortShows(list, sort, 'fr').map((s) => s.title)).toEqual(titles);
	});

	it('reads an unknown stored order as the default, and keeps the chart place whatever the order', () => {
		const page = installFakePage();
		page.storage.set('podcasts:tri', 'popularity');
		expect(readShowSort()).toBe('recent');
		page.storage.set('podcasts:tri', 'new');
		expect(readShowSort()).toBe('new');
		const chart = ['B', 'C', 'A'].map((title, i) => ({ title, released_at: `2026-0${3 - i}-01 00:00:00` }) as DirectoryResult);
		expect(sortChart(chart, 'name', 'fr').map((r) => [r.item.title, r.rank])).toEqual([['A', 3], ['B', 1], ['C', 2]]);
		expect(sortChart(chart, 'date', 'fr').map((r) => r.rank)).toEqual([1, 2, 3]);
	});
});

describe('the directory country', () => {
	it.each([
		['BE', 'fr', ['fr-FR'], 'BE'],
		['XX', 'fr', ['fr-CA', 'fr-FR'], 'CA'],
		['', 'en', ['fr-BE', 'en-gb'], 'GB'],
		['', 'en', ['en-ZA'], 'US'],
		['', 'de', [], 'DE'],
		['', 'it', ['it'], 'IT'],
		['', 'pt', ['pt-BR'], 'BR'],
		['', 'nl', [], 'US']
	])('stored %j, language %s, browser %j: %s', (stored, language, browser, country) => {
		expect(directoryCountry(stored, language, browser)).toBe(country);
	});

	it('lists the 26 countries by their names in the language', () => {
		const list = countriesByName('fr');
		expect(list).toHaveLength(26);
		expect(list[0]).toEqual({ code: 'DE', name: 'Allemagne' });
	});
});

describe('remote artwork', () => {
	it.each([
		['https://is1-ssl.mzstatic.com/a.jpg', true],
		['http://is1-ssl.mzstatic.com/a.jpg', false],
		['https://evil.example/mzstatic.com/a.jpg', false],
		['https://mzstatic.com.evil.example/a.jpg', false],
		['https://archive.org/x.jpg', true],
		['javascript:alert(1)', false],
		['', false]
	])('%s shown: %s', (url, shown) => {
		expect(remoteArtwork(url) !== null).toBe(shown);
	});
});

describe('the sidebar row', () => {
	const shows = [show(1, 'A', { pinned: true, new_count: 2 }), show(2, 'B', { new_count: 1 })];
	it.each([
		['/podcasts', true],
		['/podcasts/subscriptions', true],
		['/podcasts/2', true],
		['/podcasts/1', false],
		['/podcastsx', false],
		['/radios', false]
	])('is active on %s: %s', (path, active) => {
		expect(podcastsRowActive(path, shows)).toBe(active);
	});

	it('reads the new episodes, else the number of shows', () => {
		expect(podcastsSubtitle(shows, tr, 'fr')).toBe('3 nouveaux épisodes');
		expect(podcastsSubtitle([show(3, 'C')], tr, 'fr')).toBe('1 abonnement');
		expect(podcastsSubtitle([], tr, 'fr')).toBe('0 abonnements');
	});
});

describe('card menus', () => {
	const view = { width: 1000, height: 800 };
	it.each([
		[{ left: 100, top: 100, bottom: 130 }, { left: 100, top: 130 }],
		[{ left: 900, top: 100, bottom: 130 }, { left: 762, top: 130 }],
		[{ left: 0, top: 100, bottom: 130 }, { left: 8, top: 100 + 0 + 30 }],
		[{ left: 100, top: 700, bottom: 730 }, { left: 100, top: 500 }],
		[{ left: 100, top: 150, bottom: 700 }, { left: 100, top: 8 }]
	])('opens from %j at %j', (anchor, place) => {
		expect(placeMenu(anchor, 230, 200, view)).toEqual(place);
	});
});

describe('playing episodes', () => {
	async function loadPlay(commands: Record<string, (a: Record<string, unknown>) => unknown> = {}) {
		installFakePage({ commands });
		vi.resetModules();
		const play = await import('./play');
		const upNext = await import('./up-next');
		const { podcastQueue } = await import('$lib/stores/podcast-queue');
		const { playerService } = await import('$lib/player/service');
		const started = vi.spyOn(playerService, 'playFile').mockResolvedValue();
		return { ...play, ...upNext, podcastQueue, started };
	}
	const ep = (id: number, played = false) => ({ id, title: `E${id}`, path: `/p/${id}.mp3`, duration: 60, played, podcast_id: 9, published_at: null, position: 0 });

	it('queues the episode and at most 50 unplayed followers, never itself again', async () => {
		const { episodeQueue } = await loadPlay();
		const first = ep(0);
		const following = [ep(0), ep(1, true), ...Array.from({ length: 60 }, (_, i) => ep(i + 2))];
		const items = episodeQueue({ title: 'Show', cover: '/c.jpg' }, first, following);
		expect(items).toHaveLength(51);
		expect(items.map((i) => i.path).slice(0, 3)).toEqual(['/p/0.mp3', '/p/2.mp3', '/p/3.mp3']);
		expect(items.map((i) => i.position)).toEqual(items.map((_, i) => i));
		expect(items[0]).toMatchObject({ title: 'E0', artist: 'Show', cover: '/c.jpg', duration: 60, profilId: 1 });
		expect(episodeQueue({ title: 'S', cover: null }, { title: 'x', path: '/x', duration: null }, [])[0]).not.toHaveProperty('cover');
	});

	it('plays an up-next entry with the older episodes, or alone when the episodes cannot be read', async () => {
		const entry: UpNextEntry = { ...ep(5), podcast_title: 'Show', cover_path: null, new_count: 0 };
		const ok = await loadPlay({ get_podcast_episodes: () => [ep(4), ep(5), ep(6), ep(7, true), ep(8)] });
		await ok.playUpNext(entry);
		expect(ok.podcastQueue.get().tracks.map((t) => t.path)).toEqual(['/p/5.mp3', '/p/6.mp3', '/p/8.mp3']);
		expect(ok.started).toHaveBeenCalledWith(ok.podcastQueue.get().tracks[0], true);

		vi.spyOn(console, 'error').mockImplementation(() => {});
		const failing = await loadPlay({ get_podcast_episodes: () => Promise.reject('base verrouillée') });
		await failing.playUpNext(entry);
		expect(failing.podcastQueue.get().tracks.map((t) => [t.path, t.artist])).toEqual([['/p/5.mp3', 'Show']]);
		expect(failing.started).toHaveBeenCalledTimes(1);
	});
});

describe('the interface sources', () => {
	it('never write markup as HTML (the icon shapes excepted)', () => {
		const root = join(decodeURIComponent(new URL('../..', import.meta.url).pathname));
		const files: string[] = [];
		const walk = (dir: string) => {
			for (const e of readdirSync(dir, { withFileTypes: true })) {
				const full = join(dir, e.name);
				if (e.isDirectory()) walk(full);
				else if (/\.(svelte|ts|js)$/.test(e.name) && !/\.test\.ts$/.test(e.name)) files.push(full);
			}
		};
		walk(root);
		const writes = /\{@html\b|\.(?:inner|outer)HTML\s*=(?!=)|insertAdjacentHTML|document\.write\(|createContextualFragment/;
		const found = files.filter((f) => relative(root, f) !== join('lib', 'icons', 'shapes.ts') && writes.test(readFileSync(f, 'utf8')));
		expect(found.map((f) => relative(root, f))).toEqual([]);
		expect(files.length).toBeGreaterThan(100);
	});
});
