import { describe, expect, it } from 'vitest';
import { filterAlbums, keyAlbums, neighbours, NO_FILTERS, onlyYear, sortAlbums, type AlbumRecord } from './list';

const albums: AlbumRecord[] = [
	{ id: '1', title: 'The Garden', artist: 'Zed', year: 2001, genre: 'Jazz', created_at: '2024-01-02', max_bits: 24, max_sample_rate: 96000, cover_url: 'c' },
	{ id: '2', title: 'Album 10', artist: 'Abe', year: null, genre: 'Rock', created_at: '2024-03-01', album_type: 'compilation' },
	{ id: '3', title: 'Album 2', artist: 'Abe', year: 2010, genre: 'jazz', created_at: '2023-05-05', max_bits: 16, max_sample_rate: 44100, cover_url: 'c' }
];
const ids = (xs: { album: AlbumRecord }[]) => xs.map((x) => x.album.id);

describe('albums list', () => {
	const keyed = keyAlbums(albums);
	const sorts: [Parameters<typeof sortAlbums>[1], string[]][] = [
		['title', ['3', '2', '1']],
		['artist', ['3', '2', '1']],
		['year', ['3', '1', '2']],
		['added', ['2', '1', '3']]
	];
	for (const [sort, want] of sorts) it(`sorts by ${sort}`, () => expect(ids(sortAlbums(keyed, sort))).toEqual(want));

	const filters: [string, Partial<typeof NO_FILTERS>, string[]][] = [
		['search in title, artist and genre', { query: ' JAZZ ' }, ['1', '3']],
		['hi-res', { hires: true }, ['1']],
		['compilations', { compilations: true }, ['2']],
		['without cover', { noCover: true }, ['2']],
		['genre without case', { genre: 'jazz' }, ['1', '3']],
		['year', { year: 2010 }, ['3']],
		['combined', { genre: 'jazz', year: 2001, query: 'gar' }, ['1']]
	];
	for (const [name, f, want] of filters) it(`filters: ${name}`, () => expect(ids(filterAlbums(keyed, { ...NO_FILTERS, ...f }))).toEqual(want));
	it('filters in the search fold, as the backend searches', () => {
		const accented = keyAlbums([{ id: '4', title: 'Straße', artist: 'Søren', year: 1999, genre: 'Pop', created_at: '2022-01-01' }]);
		for (const query of ['strasse', 'soren', 'SØREN']) expect(ids(filterAlbums(accented, { ...NO_FILTERS, query }))).toEqual(['4']);
	});

	it('only the year filter', () => {
		expect(onlyYear({ ...NO_FILTERS, year: 1990 })).toBe(true);
		expect(onlyYear({ ...NO_FILTERS, year: 1990, hires: true })).toBe(false);
		expect(onlyYear(NO_FILTERS)).toBe(false);
	});
	it('neighbours: ends have none', () => {
		expect(neighbours(['a', 'b', 'c'], 'a')).toEqual({ prev: null, next: 'b' });
		expect(neighbours(['a', 'b', 'c'], 'c')).toEqual({ prev: 'b', next: null });
		expect(neighbours(['a'], 'x')).toEqual({ prev: null, next: null });
	});
});
