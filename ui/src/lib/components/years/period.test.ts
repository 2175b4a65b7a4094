import { describe, expect, it } from 'vitest';
import { trackArtists } from '$lib/library/artist-groups';
import type { TrackRow } from '$lib/tracks/row';
import {
	choosePeriodSort,
	periodView,
	sortPeriodAlbums,
	sortPeriodTracks,
	trackSubtitle,
	withParam,
	type PeriodAlbumSort,
	type PeriodTrackSort
} from './period';

const row = (id: string, f: Partial<TrackRow>): TrackRow => ({ id, path: `/m/${id}.flac`, ...f });

describe('decade page helpers', () => {
	it('reads the view from the query', () => {
		const cases: [string | null, string][] = [
			[null, 'albums'],
			['albums', 'albums'],
			['morceaux', 'morceaux'],
			['artistes', 'artistes'],
			['interpretes', 'albums']
		];
		for (const [param, want] of cases) expect(periodView(param), String(param)).toBe(want);
	});

	it('sets and removes one query parameter', () => {
		const cases: [string, string, string | null, string][] = [
			['', 'vue', 'morceaux', '?vue=morceaux'],
			['?annee=1984', 'vue', 'artistes', '?annee=1984&vue=artistes'],
			['?annee=1984&vue=morceaux', 'vue', null, '?annee=1984'],
			['?annee=1984', 'annee', null, '']
		];
		for (const [search, name, value, want] of cases) expect(withParam(search, name, value), `${search} ${name}`).toBe(want);
	});

	it('sorts albums by year, title or artist', () => {
		const albums = [
			{ id: 'a', title: 'Zoo', artist: 'Blur', year: 1984 },
			{ id: 'b', title: 'The Apple', artist: 'Abba', year: 1984 },
			{ id: 'c', title: 'Mid', artist: 'Abba', year: 1989 },
			{ id: 'd', title: 'Ant', artist: 'Cure', year: '1981' }
		];
		const cases: [PeriodAlbumSort, string[]][] = [
			['year', ['c', 'b', 'a', 'd']],
			['title', ['d', 'b', 'c', 'a']],
			['artist', ['c', 'b', 'a', 'd']]
		];
		for (const [sort, want] of cases) expect(sortPeriodAlbums(albums, sort).map((a) => a.id), sort).toEqual(want);
	});

	it('sorts tracks; year and date added start newest first', () => {
		const tracks = [
			row('1', { title: 'B', artist: 'Zed', year: 1984, created_at: '2026-01-02' }),
			row('2', { title: 'A', artist_name: 'Amy', year: '1989-05-01', created_at: '2026-01-01' }),
			row('3', { title: 'C', artist: 'Moe', year: 1984, created_at: '2026-01-03' })
		];
		const cases: [PeriodTrackSort, string[]][] = [
			['year', ['2', '1', '3']],
			['title', ['2', '1', '3']],
			['artist', ['2', '3', '1']],
			['added', ['3', '1', '2']]
		];
		for (const [key, want] of cases) {
			const sort = choosePeriodSort({ key: key === 'year' ? 'title' : 'year', direction: 'asc' }, key);
			expect(sortPeriodTracks(tracks, sort).map((t) => t.id), key).toEqual(want);
		}
		expect(choosePeriodSort({ key: 'year', direction: 'desc' }, 'year').direction).toBe('asc');
	});

	it('gives the compact subtitle and the artists by track count', () => {
		expect(trackSubtitle(row('1', { artist: 'Moe', album: 'Live', year: '1984-03-02' }))).toBe('Moe · Live · 1984');
		expect(trackSubtitle(row('2', {}))).toBe(null);
		const artists = [
			{ id: 'x', name: 'Xavier' },
			{ id: 'y', name: 'Yann' },
			{ id: 'z', name: 'Anna' }
		];
		// A library_artists id is another id space: it never names an artist of the list.
		const tracks = [
			row('1', { artist_id: 'x' }),
			row('2', { artist_id: 'y', library_artist_id: 'la-y' }),
			row('3', { artist_id: 'y' }),
			row('4', { artist_id: 'z' }),
			row('5', { artist_id: 'q' }),
			row('6', { library_artist_id: 'x' })
		];
		expect(trackArtists(tracks, artists).map((a) => a.id)).toEqual(['y', 'z', 'x']);
	});
});
