import { describe, expect, it } from 'vitest';
import type { SearchResult } from '$lib/frame/quick-search';
import { mergeVersions } from './merge';
import { openSearchResult, searchResultHref, tracksWithVersion } from './open';
import { overview, searchBody, searchLists, searchTabs, topResult } from './page';

let next = 0;
const r = (type: string, fields: Partial<SearchResult> = {}): SearchResult => ({
	id: `${type}${++next}`,
	result_type: type,
	title: `${type} ${next}`,
	subtitle: 'Anna',
	thumbnail_path: null,
	path: type === 'track' ? `/m/${next}.flac` : null,
	library_id: 1,
	...fields
});
const many = (type: string, n: number) => Array.from({ length: n }, () => r(type));
const listsOf = (results: SearchResult[]) => searchLists(mergeVersions(results, [], false, false));

describe('top result', () => {
	const album = r('album');
	const track = r('track');
	const artist = r('artist');
	const composer = r('composer');
	it.each([
		['an album first', [composer, artist, track, album], album],
		['else a track', [composer, artist, track], track],
		['else an artist', [composer, artist], artist],
		['else a composer', [composer], composer],
		['none without results', [], null]
	])('%s', (_name, results, want) => expect(topResult(listsOf(results))?.id ?? null).toBe(want?.id ?? null));
});

describe('overview', () => {
	it('makes a track the top result of nine tracks, with eight under it and a see-all', () => {
		const results = many('track', 9);
		const o = overview(listsOf(results));
		expect(o.top?.id).toBe(results[0].id);
		expect(o.tracksPlace).toBe('under');
		expect(o.tracks?.shown.map((x) => x.id)).toEqual(results.slice(0, 8).map((x) => x.id));
		expect(o.tracks?.seeAll).toBe(true);
	});

	it('shows five tracks beside a top album, and six of the other kinds', () => {
		const tracks = many('track', 6);
		const o = overview(listsOf([...tracks, ...many('album', 7), ...many('artist', 6), ...many('composer', 2)]));
		expect(o.top?.result_type).toBe('album');
		expect(o.tracksPlace).toBe('side');
		expect([o.tracks?.shown.length, o.tracks?.seeAll]).toEqual([5, true]);
		expect(o.others.map((s) => [s.kind, s.shown.length, s.total, s.seeAll])).toEqual([
			['albums', 6, 7, true],
			['artists', 6, 6, false],
			['composers', 2, 2, false]
		]);
	});

	it('offers the tabs of the kinds found, and the body by state', () => {
		const lists = listsOf([r('album'), r('composer')]);
		expect(searchTabs(lists)).toEqual(['all', 'albums', 'composers']);
		expect(searchTabs(listsOf([]))).toEqual([]);
		expect([searchBody(true, listsOf([]), 'all'), searchBody(false, listsOf([]), 'tracks'), searchBody(true, lists, 'tracks')]).toEqual([
			'loading',
			'empty',
			'tracks'
		]);
	});
});

describe('openSearchResult', () => {
	it.each([
		[r('album', { id: 'al1', library_id: 3 }), '/library/3/albums/al1'],
		[r('artist', { id: 'ar1', library_id: 3 }), '/library/3/artists/ar1'],
		[r('composer', { title: 'Bach / J.S. & fils', library_id: 3 }), '/library/3/composers/Bach%20%2F%20J.S.%20%26%20fils'],
		[r('album', { library_id: null }), null],
		[r('composer', { library_id: null }), null]
	])('%# goes to %s', (result, href) => {
		const went: string[] = [];
		const played: SearchResult[] = [];
		openSearchResult(result, { play: (x) => played.push(x), go: (h) => went.push(h) });
		expect(searchResultHref(result)).toBe(href);
		expect(went).toEqual(href ? [href] : []);
		expect(played).toEqual([]);
	});

	it('plays a track with a path, and nothing for one without', () => {
		const played: SearchResult[] = [];
		const openers = { play: (x: SearchResult) => played.push(x), go: () => {} };
		const track = r('track');
		openSearchResult(track, openers);
		openSearchResult(r('track', { path: null }), openers);
		expect(played).toEqual([track]);
	});

	it('puts the chosen version in place of its merged result, keeping the versions', () => {
		const local = r('track', { title: 'Song' });
		const remote = r('track', { title: 'Song', path: 'remote://1/x' });
		const other = r('track');
		const tracks = mergeVersions([local, remote, other], [], true, false);
		const swapped = tracksWithVersion(tracks, tracks[0], tracks[0].versions[1]);
		expect(swapped.map((x) => x.path)).toEqual(['remote://1/x', other.path]);
		expect(swapped[0].versions).toBe(tracks[0].versions);
	});
});
