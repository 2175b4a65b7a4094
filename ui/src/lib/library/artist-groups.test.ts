import { describe, expect, it } from 'vitest';
import type { TrackRow } from '$lib/tracks/row';
import {
	chooseTrackSort,
	composerAlbums,
	composerArtist,
	discography,
	filterSimilar,
	firstOpen,
	groupTracks,
	limitFor,
	moreCount,
	openTracks,
	performers,
	showMore,
	topGenres,
	yearRange,
	type ArtistAlbum,
	type TrackSortState
} from './artist-groups';

let n = 0;
const track = (f: Partial<TrackRow>): TrackRow => ({ id: `t${++n}`, path: `/m/${n}.flac`, ...f });

const albums: ArtistAlbum[] = [
	{ id: 'a1', title: 'Le Dernier', year: 2010, cover_url: '/c/a1.jpg' },
	{ id: 'a2', title: 'Aube', year: '2001' },
	{ id: 'a3', title: 'Guest Spot', year: 2005, participation: true }
];

describe('groupTracks', () => {
	const tracks = [
		track({ album_id: 'a2', album: 'Aube (tag)', track_number: 2, filename: 'b.flac' }),
		track({ album_id: 'a1', album: 'Le Dernier', track_number: 1 }),
		track({ album: 'Bootleg', year: '1999-05-01', thumbnail_path: '/t/boot.jpg', track_number: 2 }),
		track({ album_id: 'a2', track_number: 1, disc_number: 2, filename: 'c.flac' }),
		track({ album_id: 'a2', track_number: 1, filename: 'a.flac' }),
		track({ album_id: 'zz', album: null }),
		track({ album: 'Bootleg', track_number: 1 })
	];
	const year: TrackSortState = { key: 'year', direction: 'desc' };

	it('groups by album id, else by "?" and the album name', () => {
		const keys = groupTracks(tracks, albums, year, 'Album inconnu').map((g) => g.key);
		expect(keys.sort()).toEqual(['?Bootleg', 'a1', 'a2', 'zz']);
	});

	it('takes title, year and cover from the album record, else from the first track', () => {
		const groups = new Map(groupTracks(tracks, albums, year, 'Album inconnu').map((g) => [g.key, g]));
		const cases: [string, { title: string; year: number | null; cover: string | null; known: boolean }][] = [
			['a1', { title: 'Le Dernier', year: 2010, cover: '/c/a1.jpg', known: true }],
			['a2', { title: 'Aube', year: 2001, cover: null, known: true }],
			['?Bootleg', { title: 'Bootleg', year: 1999, cover: '/t/boot.jpg', known: false }],
			['zz', { title: 'Album inconnu', year: null, cover: null, known: false }]
		];
		for (const [key, want] of cases) {
			const g = groups.get(key)!;
			expect({ title: g.title, year: g.year, cover: g.cover, known: g.album !== null }, key).toEqual(want);
		}
	});

	it('orders each group by disc, number and file name', () => {
		const a2 = groupTracks(tracks, albums, year, '?').find((g) => g.key === 'a2')!;
		expect(a2.tracks.map((t) => t.filename)).toEqual(['a.flac', 'b.flac', 'c.flac']);
		const boot = groupTracks(tracks, albums, year, '?').find((g) => g.key === '?Bootleg')!;
		expect(boot.tracks.map((t) => t.track_number)).toEqual([1, 2]);
	});

	it('orders groups by year, then title key, or by title key, in the chosen direction', () => {
		const same = [
			...tracks,
			track({ album: 'Les Zèbres', year: 2010 }),
			track({ album: 'Été', year: 2010 })
		];
		const cases: [TrackSortState, string[]][] = [
			[{ key: 'year', direction: 'desc' }, ['Le Dernier', 'Été', 'Les Zèbres', 'Aube', 'Bootleg', 'Album inconnu']],
			[{ key: 'year', direction: 'asc' }, ['Bootleg', 'Aube', 'Le Dernier', 'Été', 'Les Zèbres', 'Album inconnu']],
			[{ key: 'album', direction: 'asc' }, ['Album inconnu', 'Aube', 'Bootleg', 'Le Dernier', 'Été', 'Les Zèbres']],
			[{ key: 'album', direction: 'desc' }, ['Les Zèbres', 'Été', 'Le Dernier', 'Bootleg', 'Aube', 'Album inconnu']]
		];
		for (const [sort, want] of cases) {
			expect(groupTracks(same, albums, sort, 'Album inconnu').map((g) => g.title), JSON.stringify(sort)).toEqual(want);
		}
	});

	it('keeps the tracks of the open groups only, in group order', () => {
		const groups = groupTracks(tracks, albums, year, '?');
		const open = firstOpen(groups);
		expect([...open]).toEqual(['a1']);
		expect(openTracks(groups, open).map((t) => t.album_id)).toEqual(['a1']);
		const both = new Set(['a2', 'a1']);
		expect(openTracks(groups, both).map((t) => t.album_id)).toEqual(['a1', 'a2', 'a2', 'a2']);
		expect([...firstOpen([])]).toEqual([]);
	});
});

describe('the track sort menu', () => {
	const cases: [TrackSortState, 'year' | 'album' | 'title', TrackSortState][] = [
		[{ key: 'year', direction: 'desc' }, 'year', { key: 'year', direction: 'asc' }],
		[{ key: 'year', direction: 'asc' }, 'year', { key: 'year', direction: 'desc' }],
		[{ key: 'album', direction: 'asc' }, 'album', { key: 'album', direction: 'desc' }],
		[{ key: 'year', direction: 'desc' }, 'album', { key: 'album', direction: 'asc' }],
		[{ key: 'year', direction: 'asc' }, 'title', { key: 'title', direction: 'asc' }],
		[{ key: 'title', direction: 'desc' }, 'year', { key: 'year', direction: 'desc' }],
		[{ key: 'album', direction: 'desc' }, 'year', { key: 'year', direction: 'desc' }]
	];
	it('flips the current key, starts a new one descending for year and ascending otherwise', () => {
		for (const [from, key, want] of cases) expect(chooseTrackSort(from, key), `${JSON.stringify(from)} → ${key}`).toEqual(want);
	});
});

describe('discography and year range', () => {
	it('lists only own albums, by title key or newest first', () => {
		expect(discography(albums, 'year').map((a) => a.id)).toEqual(['a1', 'a2']);
		expect(discography(albums, 'album').map((a) => a.id)).toEqual(['a2', 'a1']);
		expect(discography(albums, 'title').map((a) => a.id)).toEqual(['a2', 'a1']);
		expect(discography([{ id: 'p', title: 'P', participation: true }], 'year')).toEqual([]);
	});

	it('gives the single year or the first and last joined by a dash', () => {
		const cases: [{ year?: number | string | null }[], string][] = [
			[[], ''],
			[[{ year: null }, { year: '' }], ''],
			[[{ year: 1999 }], '1999'],
			[[{ year: 2004 }, { year: '2004' }], '2004'],
			[[{ year: 2010 }, { year: '1998' }, { year: null }, { year: 2003 }], '1998 – 2010']
		];
		for (const [list, want] of cases) expect(yearRange(list), JSON.stringify(list)).toBe(want);
	});
});

describe('filterSimilar', () => {
	it('leaves out the various-artists and compilation names, whole and in any case', () => {
		const names = ['Various Artists', 'va', 'Artistes divers', 'Compilations', ' VARIOUS ARTIST ', 'artiste divers', 'compilation', 'VA Band', 'Nina'];
		expect(filterSimilar(names.map((name) => ({ name }))).map((a) => a.name)).toEqual(['VA Band', 'Nina']);
	});

	it('keeps at most 10', () => {
		const many = Array.from({ length: 12 }, (_, i) => ({ name: `A${i}` }));
		expect(filterSimilar(many).map((a) => a.name)).toEqual(many.slice(0, 10).map((a) => a.name));
	});
});

describe('composer page', () => {
	const tracks = [
		track({ library_artist_id: 'x', artist_name: 'Xavier', album_id: 'a2' }),
		track({ library_artist_id: 'y', artist_name: 'Yuko', album_id: 'a1' }),
		track({ library_artist_id: 'y', artist_name: 'Yuko' }),
		track({ library_artist_id: 'me', artist_name: 'Satie' }),
		track({ artist: 'satie ' }),
		track({ artist: 'Anonymous' }),
		track({ library_artist_id: 'z', artist_name: 'Zoé' }),
		track({ library_artist_id: 'z', artist_name: 'Zoé' })
	];

	it('orders performers by track count, without the composer, then by name', () => {
		expect(performers(tracks, 'me', 'Satie').map((p) => [p.name, p.count])).toEqual([
			['Yuko', 2],
			['Zoé', 2],
			['Anonymous', 1],
			['Xavier', 1]
		]);
	});

	it('finds the composer\'s artist by trimmed, case-insensitive name', () => {
		const artists = [{ id: '1', name: 'Erik' }, { id: '2', name: ' erik satie' }];
		expect(composerArtist(artists, 'Erik Satie ')?.id).toBe('2');
		expect(composerArtist(artists, 'Satie')).toBeNull();
	});

	it('lists the albums holding its tracks, newest first', () => {
		expect(composerAlbums(albums, tracks).map((a) => a.id)).toEqual(['a1', 'a2']);
	});

	it('shows 200 tracks, adds 200 per "show more", and starts again for a new composer or view', () => {
		let s = limitFor(null, 'Satie|morceaux');
		expect(s.limit).toBe(200);
		expect(moreCount(450, s)).toBe(200);
		s = showMore(s);
		expect(s.limit).toBe(400);
		expect(moreCount(450, s)).toBe(50);
		expect(limitFor(s, 'Satie|morceaux').limit).toBe(400);
		expect(limitFor(s, 'Satie|albums').limit).toBe(200);
		expect(limitFor(s, 'Ravel|morceaux').limit).toBe(200);
		expect(moreCount(150, limitFor(null, 'k'))).toBe(0);
	});
});

describe('topGenres', () => {
	it('keeps the three most frequent', () => {
		const g = ['Jazz', 'Rock', 'Jazz', 'Soul', 'Rock', 'Jazz', 'Funk', '', null].map((genre) => track({ genre }));
		expect(topGenres(g)).toEqual(['Jazz', 'Rock', 'Soul']);
	});
});
