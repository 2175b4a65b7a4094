import { describe, expect, it } from 'vitest';
import type { TrackRow } from '$lib/tracks/row';
import { discGroups, naturalOrder } from './track-order';

const t = (id: string, track_number: number | null, disc_number: number | null, name: string): TrackRow => ({
	id,
	path: `/m/a/${name}`,
	track_number,
	disc_number
});
const ids = (xs: TrackRow[]) => xs.map((x) => x.id);

describe('album track order', () => {
	it('keeps the backend order when every track is numbered', () => {
		const rows = [t('b', 2, 2, 'x'), t('a', 1, 1, 'y')];
		expect(ids(naturalOrder(rows))).toEqual(['b', 'a']);
	});
	it('otherwise disc, number (missing last), then file name with numbers in order', () => {
		const rows = [t('n10', null, null, 'Track 10.flac'), t('d2', 1, 2, 'z.flac'), t('n2', null, null, 'Track 2.flac'), t('d1', 3, 1, 'q.flac')];
		expect(ids(naturalOrder(rows))).toEqual(['d1', 'n2', 'n10', 'd2']);
	});
	it('disc groups only past one disc', () => {
		const two = [t('a', 1, 1, 'a'), t('b', 2, 1, 'b'), t('c', 1, 2, 'c')];
		expect(discGroups(two).map((g) => [g.disc, ids(g.tracks)])).toEqual([
			[1, ['a', 'b']],
			[2, ['c']]
		]);
		expect(discGroups([t('a', 1, null, 'a'), t('b', 2, 1, 'b')])).toEqual([]);
	});
});
