import { describe, expect, it } from 'vitest';
import { isResumable, monthGroups, monthTitle, moreCount, resumeCandidate, touchesShow, visibleEpisodes, type ShowEpisode } from './show';

const ep = (id: number, extra: Partial<ShowEpisode> = {}): ShowEpisode => ({
	id,
	podcast_id: 1,
	title: `Épisode ${id}`,
	published_at: '2026-12-01 08:00:00',
	duration: 600,
	position: 0,
	played: false,
	is_new: false,
	path: `/p/${id}.mp3`,
	...extra
});

describe('resume candidate', () => {
	const cases: [string, ShowEpisode[], number | null, boolean][] = [
		['the first started unplayed', [ep(1), ep(2, { position: 30 }), ep(3, { position: 40 })], 2, true],
		['else the first unplayed', [ep(1, { played: true }), ep(2), ep(3)], 2, false],
		['all played: the newest, to listen', [ep(1, { played: true }), ep(2, { played: true })], 1, false],
		['a played one with a position is passed over', [ep(1, { played: true, position: 50 }), ep(2)], 2, false],
		['resumable without a duration', [ep(1, { duration: null, position: 90 })], 1, true],
		['not at position = duration', [ep(1, { position: 600 })], 1, false],
		['none for an empty list', [], null, false]
	];
	it.each(cases)('%s', (_, list, id, resumable) => {
		const found = resumeCandidate(list);
		expect(found?.id ?? null).toBe(id);
		expect(isResumable(found)).toBe(resumable);
	});
});

describe('visible list', () => {
	const many = Array.from({ length: 130 }, (_, i) => ep(i + 1, { played: i % 2 === 1 }));

	it('pages 130 episodes by 60, 60 and 10', () => {
		const shown: number[] = [];
		for (let n = 60; n < 130 + 60; n += 60) shown.push(moreCount(130, n));
		expect(shown).toEqual([60, 10, 0]);
	});

	const orders: [string, 'all' | 'unplayed', boolean, number[]][] = [
		['all, newest first', 'all', false, [1, 2, 3]],
		['unplayed only', 'unplayed', false, [1, 3, 5]],
		['oldest first', 'all', true, [130, 129, 128]],
		['unplayed, oldest first', 'unplayed', true, [129, 127, 125]]
	];
	it.each(orders)('%s', (_, filter, oldest, first) => {
		expect(visibleEpisodes(many, filter, oldest).slice(0, 3).map((e) => e.id)).toEqual(first);
	});

	it('groups runs of a month, splits a month broken by another, and keeps the undated apart', () => {
		const list = [
			ep(1, { published_at: '2026-12-20 08:00:00' }),
			ep(2, { published_at: '2026-12-02 08:00:00' }),
			ep(3, { published_at: '2026-11-30 23:30:00' }),
			ep(4, { published_at: '2026-12-01 00:10:00' }),
			ep(5, { published_at: null }),
			ep(6, { published_at: '' })
		];
		const groups = monthGroups(list);
		expect(groups.map((g) => [g.month, g.episodes.map((e) => e.id)])).toEqual([
			['2026-12', [1, 2]],
			['2026-11', [3]],
			['2026-12', [4]],
			['', [5, 6]]
		]);
		expect(new Set(groups.map((g) => g.key)).size).toBe(4);
	});

	const titles: [string, string, string | null][] = [
		['2026-12', 'fr', 'Décembre 2026'],
		['2026-01', 'en', 'January 2026'],
		['2025-03', 'de', 'März 2025'],
		['', 'fr', null]
	];
	it.each(titles)('titles %s in %s', (month, locale, title) => {
		expect(monthTitle(month, locale)).toBe(title);
	});
});

describe('freshness', () => {
	const list = [ep(1), ep(2)];
	const cases: [string | null, string | null, boolean][] = [
		['/p/1.mp3', '/other.flac', true],
		['/other.flac', '/p/2.mp3', true],
		['/other.flac', null, false],
		[null, null, false]
	];
	it.each(cases)('from %s to %s re-reads: %s', (before, after, expected) => {
		expect(touchesShow(list, before, after)).toBe(expected);
	});
});
