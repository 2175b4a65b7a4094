import { afterEach, describe, expect, it, vi } from 'vitest';
import { installFakePage, type Answer } from '$lib/testing/fake-page';

async function load(commands: Record<string, Answer> = {}) {
	const page = installFakePage({ commands });
	vi.resetModules();
	return { page, ...(await import('./artist-list')) };
}

afterEach(() => vi.restoreAllMocks());

const artists = [
	{ id: '1', name: 'The Zombies', total_albums: 2, total_tracks: 20, total_duration: 3000, thumbnail_path: '/z.jpg' },
	{ id: '2', name: 'Arvo', total_albums: 5, total_tracks: 20, total_duration: 100 },
	{ id: '3', name: 'Émile', total_albums: 2, total_tracks: 9, total_duration: 9000, thumbnail_path: '' },
	{ id: '4', name: 'bob', total_albums: null, total_tracks: 40 }
];

describe('sorting and filtering', () => {
	it('sorts by name key, or by the total then the name key', async () => {
		const { keyPeople, sortPeople } = await load();
		const keyed = keyPeople(artists);
		const cases: [Parameters<typeof sortPeople>[1], string[]][] = [
			['name', ['Arvo', 'bob', 'Émile', 'The Zombies']],
			['albums', ['Arvo', 'Émile', 'The Zombies', 'bob']],
			['tracks', ['bob', 'Arvo', 'The Zombies', 'Émile']],
			['duration', ['Émile', 'The Zombies', 'Arvo', 'bob']]
		];
		for (const [sort, want] of cases) expect(sortPeople(keyed, sort).map((p) => p.item.name), sort).toEqual(want);
		expect(keyed.map((p) => p.letter)).toEqual(['Z', 'A', 'E', 'B']);
	});

	it('matches the lower-cased name and keeps only missing portraits on demand', async () => {
		const { keyPeople, filterPeople } = await load();
		const keyed = keyPeople(artists);
		const portrait = (a: (typeof artists)[number]) => a.thumbnail_path || null;
		const names = (q: string, noPortrait: boolean) => filterPeople(keyed, q, noPortrait, portrait).map((p) => p.item.id);
		expect(names('', false)).toEqual(['1', '2', '3', '4']);
		expect(names(' O', false)).toEqual(['1', '2', '4']);
		expect(names('', true)).toEqual(['2', '3', '4']);
		expect(names('b', true)).toEqual(['4']);
		// In the search fold, as the backend's searches.
		expect(names('emile', false)).toEqual(['3']);
		expect(names('ÉMILE', false)).toEqual(['3']);
	});

	it('reads "artistes:tri", defaulting to name', async () => {
		const { page, readArtistSort, writeArtistSort } = await load();
		expect(readArtistSort()).toBe('name');
		writeArtistSort('duration');
		expect(page.storage.get('artistes:tri')).toBe('duration');
		expect(readArtistSort()).toBe('duration');
		page.storage.set('artistes:tri', 'bogus');
		expect(readArtistSort()).toBe('name');
	});
});

describe('counts', () => {
	it('joins the album and track counts with their units', async () => {
		const { peopleCounts } = await load();
		const tr = (k: string) => k.split('.')[1];
		expect(peopleCounts({ name: 'x', total_albums: 1, total_tracks: 1200 }, tr, 'fr')).toBe('1 albums_one · 1\u202f200 tracks_n');
		expect(peopleCounts({ name: 'x' }, tr, 'fr')).toBe('0 albums_n · 0 tracks_n');
	});
});

describe('composers', () => {
	it('shows composers only when chosen and present', async () => {
		const { listMode } = await load();
		const cases: [string | null, number, string][] = [
			['composers', 3, 'composers'],
			['composers', 0, 'artists'],
			['artists', 3, 'artists'],
			[null, 3, 'artists']
		];
		for (const [tab, count, want] of cases) expect(listMode(tab, count), `${tab} ${count}`).toBe(want);
	});

	it('gives a composer image to every composer of that name', async () => {
		const { withComposerImage } = await load();
		const list = [{ name: 'Erik Satie' }, { name: ' erik satie ', thumbnail_path: '/old' }, { name: 'Ravel' }];
		expect(withComposerImage(list, 'ERIK SATIE', '/new').map((c) => c.thumbnail_path ?? null)).toEqual(['/new', '/new', null]);
		expect(withComposerImage(list, '', '/new')).toEqual(list);
	});

	it('loads none for a media-server library or on failure', async () => {
		vi.spyOn(console, 'warn').mockImplementation(() => {});
		const { page, loadComposers } = await load({ get_composers: (a) => (a.libraryId === 1 ? [{ name: 'Satie' }] : Promise.reject('get_composers: x')) });
		expect(await loadComposers({ id: 1, server_id: null })).toEqual([{ name: 'Satie' }]);
		expect(await loadComposers({ id: 2, server_id: null })).toEqual([]);
		expect(await loadComposers({ id: 1, server_id: 7 })).toEqual([]);
		expect(await loadComposers(null)).toEqual([]);
		expect(page.calls.map((c) => c.args)).toEqual([{ libraryId: 1 }, { libraryId: 2 }]);
	});

	it('encodes the composer in links and decodes it from the route', async () => {
		const { composerHref, composerFromRoute } = await load();
		const name = 'Bach / Gounod & Co?';
		const href = composerHref(3, name);
		expect(href).toBe('/library/3/composers/Bach%20%2F%20Gounod%20%26%20Co%3F');
		expect(composerFromRoute(href.split('/').pop()!)).toBe(name);
		expect(composerFromRoute('100%')).toBe('100%');
	});
});
