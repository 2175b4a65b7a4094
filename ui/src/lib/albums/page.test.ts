import { describe, expect, it } from 'vitest';
import { genrePills, otherAlbums, pageOrder, sameGenre, similarSamples, typeKey } from './page';

const a = (id: string, title: string, extra: Record<string, unknown> = {}) => ({ id, title, artist_id: 'x', artist: 'X', ...extra });

describe('album page pieces', () => {
	it('names the type', () => {
		for (const [type, key] of [
			['single', 'album_view.type_single'],
			['ep', 'album_view.type_ep'],
			['compilation', 'album_view.type_compilation'],
			['album', 'album_view.type_album'],
			[null, 'album_view.type_album'],
			['live', 'album_view.type_album']
		] as const)
			expect(typeKey(type)).toBe(key);
	});

	it('takes up to four distinct trimmed genres of the tracks, else the album genre', () => {
		const rows = ['Rock ', 'Rock', 'Jazz', '', 'Pop', 'Soul', 'Funk'].map((genre, i) => ({ id: String(i), path: null, genre }));
		expect(genrePills(rows, 'Blues')).toEqual(['Rock', 'Jazz', 'Pop', 'Soul']);
		expect(genrePills([{ id: '1', path: null, genre: ' ' }], ' Blues ')).toEqual(['Blues']);
		expect(genrePills([], null)).toEqual([]);
	});

	it('follows the list order only when it is this library and holds the album', () => {
		const albums = [a('1', 'The Zoo'), a('2', 'Apple'), a('3', 'Les Mots')];
		expect(pageOrder({ libraryId: 1, ids: ['3', '1'] }, 1, '3', albums)).toEqual(['3', '1']);
		expect(pageOrder({ libraryId: 2, ids: ['3', '1'] }, 1, '3', albums)).toEqual(['2', '3', '1']);
		expect(pageOrder({ libraryId: 1, ids: ['1'] }, 1, '3', albums)).toEqual(['2', '3', '1']);
	});

	it('sorts the other albums of the artist by year or title', () => {
		const me = a('0', 'Me', { year: 2000 });
		const list = [me, a('1', 'B', { year: 1990 }), a('2', 'A', { year: 1990 }), a('3', 'C', { year: 2010 }), a('4', 'D', { artist_id: 'y' })];
		expect(otherAlbums(list, me, 'year').map((x) => x.id)).toEqual(['3', '2', '1']);
		expect(otherAlbums(list, me, 'title').map((x) => x.id)).toEqual(['2', '1', '3']);
		expect(otherAlbums(list, { ...me, artist_id: null }, 'year')).toEqual([]);
	});

	it('samples ten albums of the same genre by other artists, and their artists', () => {
		const me = a('0', 'Me', { genre: 'Jazz' });
		const list = [me, a('s', 'Same artist', { genre: 'jazz' }), a('no', 'No', { genre: 'Rock', artist_id: 'r' })];
		for (let i = 0; i < 14; i++) list.push(a(`j${i}`, `J${i}`, { genre: ' JAZZ', artist_id: `p${i % 12}` }));
		expect(sameGenre(list, me)).toHaveLength(14);
		const people = Array.from({ length: 13 }, (_, i) => ({ id: `p${i}` }));
		const got = similarSamples(list, people, me, () => 0);
		expect(got.albums).toHaveLength(10);
		expect(got.albums.every((x) => x.id.startsWith('j'))).toBe(true);
		expect(got.artists).toHaveLength(10);
		expect(got.artists.some((p) => p.id === 'p12')).toBe(false);
	});
});
