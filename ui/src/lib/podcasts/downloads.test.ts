import { describe, expect, it } from 'vitest';
import { freedText, MUTED_COLOUR, showCards, sizeText, spaceParts, summarize, type DownloadEntry } from './downloads';

let next = 1;
const row = (podcast: number, size: number, played = false): DownloadEntry => ({
	id: next++,
	podcast_id: podcast,
	podcast_title: `Émission ${podcast}`,
	cover_path: null,
	title: `Épisode ${next}`,
	published_at: '2026-12-01 08:00:00',
	duration: 600,
	file_path: `/d/${next}.mp3`,
	position: 0,
	played,
	size
});

describe('space by show', () => {
	it('colours the five largest by size, sums the rest as others, keeps the order of appearance', () => {
		// Shows 1..7 in appearance order with sizes 10, 70, 30, 50, 20, 60, 5 (show 2 over two rows).
		const list = [row(1, 10), row(2, 40), row(3, 30), row(4, 50), row(2, 30), row(5, 20), row(6, 60), row(7, 5)];
		const cards = showCards(list);
		expect(cards.map((c) => [c.podcastId, c.bytes, c.colour])).toEqual([
			[1, 10, MUTED_COLOUR],
			[2, 70, '#8b5cf6'],
			[3, 30, '#0ea5e9'],
			[4, 50, '#6366f1'],
			[5, 20, '#14b8a6'],
			[6, 60, '#d946ef'],
			[7, 5, MUTED_COLOUR]
		]);
		const parts = spaceParts(cards, 'Autres');
		expect(parts.map((p) => [p.podcastId, p.name, p.bytes])).toEqual([
			[2, 'Émission 2', 70],
			[3, 'Émission 3', 30],
			[4, 'Émission 4', 50],
			[5, 'Émission 5', 20],
			[6, 'Émission 6', 60],
			[null, 'Autres', 15]
		]);
		expect(parts.reduce((s, p) => s + p.width, 0)).toBeCloseTo(100);
		expect(parts[0].width).toBeCloseTo((70 / 245) * 100);
	});

	const others: [string, DownloadEntry[], string[]][] = [
		['no others with five shows', [row(1, 1), row(2, 2), row(3, 3), row(4, 4), row(5, 5)], ['Émission 1', 'Émission 2', 'Émission 3', 'Émission 4', 'Émission 5']],
		['no others at 0 bytes', [row(1, 1), row(2, 2), row(3, 3), row(4, 4), row(5, 5), row(6, 0)], ['Émission 1', 'Émission 2', 'Émission 3', 'Émission 4', 'Émission 5']],
		['nothing for an empty list', [], []]
	];
	it.each(others)('%s', (_, list, names) => {
		expect(spaceParts(showCards(list), 'Autres').map((p) => p.name)).toEqual(names);
	});

	it('sums the figures', () => {
		expect(summarize([row(1, 1024, true), row(1, 2048), row(2, 512, true)])).toEqual({ count: 3, bytes: 3584, played: 2, playedBytes: 1536 });
	});
});

describe('sizes and the freed text', () => {
	const cases: [unknown, string, string][] = [
		[[3, 1536], 'fr', '3 épisode(s) supprimé(s), 1,5 Ko libérés'],
		[[0, 0], 'fr', '0 épisode(s) supprimé(s), 0 libérés'],
		[[2, 10 * 1024 * 1024], 'en', '2 épisode(s) supprimé(s), 10 MB libérés'],
		[null, 'fr', '0 épisode(s) supprimé(s), 0 libérés']
	];
	it.each(cases)('%j in %s', (answer, locale, text) => {
		expect(freedText(answer, '{n} épisode(s) supprimé(s), {size} libérés', locale)).toBe(text);
	});
	it('shows 0 for an empty size', () => {
		expect([sizeText(0, 'fr'), sizeText(null, 'fr'), sizeText(2048, 'fr')]).toEqual(['0', '0', '2,0 Ko']);
	});
});
