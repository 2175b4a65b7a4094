import { describe, expect, it } from 'vitest';
import type { SearchResult } from '$lib/frame/quick-search';
import { mergeVersions, normalise } from './merge';

const LIBS = [
	{ id: 1, server_id: null },
	{ id: 2, server_id: 7 }
];

const r = (type: string, title: string, subtitle: string | null, library_id: number, id = `${type}-${title}-${library_id}`): SearchResult => ({
	id,
	result_type: type,
	title,
	subtitle,
	thumbnail_path: null,
	path: type === 'track' ? `/m/${id}.flac` : null,
	library_id
});

const shape = (list: ReturnType<typeof mergeVersions>) => list.map((m) => m.versions.map((v) => `${v.result.id}${v.remote ? '@' : ''}`));

describe('normalise', () => {
	it.each([
		['  Élan   Vital ', 'elan vital'],
		['CAFÉ\tdu\n\nMonde', 'cafe du monde'],
		[null, '']
	])('%j → %j', (text, want) => expect(normalise(text)).toBe(want));
});

describe('mergeVersions', () => {
	const cases: { name: string; results: SearchResult[]; merging?: boolean; server?: boolean; want: string[][] }[] = [
		{
			name: 'titles differing in accents, case or inner spaces by one artist merge',
			results: [r('album', 'Élan  Vital', 'Anna', 1, 'a'), r('album', 'elan vital', 'ANNA', 2, 'b')],
			want: [['a', 'b@']]
		},
		{
			name: 'one title by two artists stays two',
			results: [r('album', 'Live', 'Anna', 1, 'a'), r('album', 'Live', 'Bob', 2, 'b')],
			want: [['a'], ['b@']]
		},
		{
			name: 'artists merge on the name alone',
			results: [r('artist', 'Anna', 'x', 1, 'a'), r('artist', 'anna', 'y', 2, 'b')],
			want: [['a', 'b@']]
		},
		{
			name: 'a remote:// path is remote whatever its library',
			results: [r('track', 'Song', 'Anna', 1, 'a'), { ...r('track', 'Song', 'Anna', 1, 'b'), path: 'remote://7/b' }],
			want: [['a', 'b@']]
		},
		{
			name: 'without merging (this computer as source) nothing merges',
			results: [r('album', 'Live', 'Anna', 1, 'a'), r('album', 'Live', 'Anna', 2, 'b')],
			merging: false,
			want: [['a'], ['b@']]
		},
		{
			name: 'preferring the server puts the remote version first',
			results: [r('album', 'Live', 'Anna', 1, 'a'), r('album', 'Live', 'Anna', 2, 'b')],
			server: true,
			want: [['b@', 'a']]
		},
		{
			name: 'a group keeps the first local and the first remote version',
			results: [
				r('album', 'Live', 'Anna', 1, 'a'),
				r('album', 'Live', 'Anna', 1, 'a2'),
				r('album', 'Live', 'Anna', 2, 'b'),
				r('album', 'Live', 'Anna', 2, 'b2')
			],
			want: [['a', 'b@']]
		},
		{
			name: 'groups keep the order in which keys first appear',
			results: [r('album', 'One', 'A', 2, 'o1'), r('track', 'Two', 'A', 1, 't'), r('album', 'One', 'A', 1, 'o2'), r('artist', 'A', null, 1, 'p')],
			want: [['o2', 'o1@'], ['t'], ['p']]
		}
	];
	it.each(cases)('$name', ({ results, merging = true, server = false, want }) => {
		expect(shape(mergeVersions(results, LIBS, merging, server))).toEqual(want);
	});

	it('gives a merged result the fields of its first version', () => {
		const [m] = mergeVersions([r('album', 'Live', 'Anna', 1, 'a'), r('album', 'LIVE', 'Anna', 2, 'b')], LIBS, true, true);
		expect([m.id, m.title, m.library_id]).toEqual(['b', 'LIVE', 2]);
	});
});
