import { describe, expect, it } from 'vitest';
import { canUndo, createdAtText, createdAtTime, kindKey, readJournal, undoBanner } from './history';

describe('journal entries', () => {
	it('reads created_at as UTC', () => {
		expect(createdAtTime('2026-03-04 05:06:07')).toBe(Date.UTC(2026, 2, 4, 5, 6, 7));
		const shown = createdAtText('2026-03-04 23:30:00', 'en');
		expect(shown).toBe(new Intl.DateTimeFormat('en', { dateStyle: 'medium', timeStyle: 'short' }).format(Date.UTC(2026, 2, 4, 23, 30)));
	});

	it.each(['hier', '', '2026-13-45 99:00:00'])('shows the unreadable %j as it came', (text) => {
		expect(createdAtTime(text)).toBeNull();
		expect(createdAtText(text, 'fr')).toBe(text);
	});

	it('labels tag batches as tag writes and leaves unknown kinds alone', () => {
		expect(kindKey('rename')).toBe('history.kind.rename');
		expect(kindKey('restructure')).toBe('history.kind.restructure');
		expect(kindKey('tags')).toBe('batch.writing_tags');
		expect(kindKey('other')).toBeNull();
	});

	it('undoes only entries with files done and not undone, one at a time', () => {
		const [done, empty, undone] = readJournal([
			{ id: 'b3', kind: 'rename', pattern: 'p', created_at: '2026-01-01 00:00:00', total: 2, succeeded: 2, failed: 0, undone_at: null },
			{ id: 2, kind: 'tags', pattern: null, created_at: '2026-01-01 00:00:00', total: 1, succeeded: 0, failed: 1, undone_at: null },
			{ id: 1, kind: 'rename', pattern: 'p', created_at: '2026-01-01 00:00:00', total: 1, succeeded: 1, failed: 0, undone_at: '2026-01-02 00:00:00' },
			{ kind: 'no id' }
		]);
		expect(canUndo(done, false)).toBe(true);
		expect(canUndo(done, true)).toBe(false);
		expect(canUndo(empty, false)).toBe(false);
		expect(canUndo(undone, false)).toBe(false);
	});

	it('makes the banner amber with the first failure, green without', () => {
		expect(undoBanner({ moved: [], succeeded: 2, failed: [] })).toEqual({ tone: 'green', succeeded: 2, failed: 0, first: null });
		expect(
			undoBanner({
				moved: [],
				succeeded: 1,
				failed: [
					{ path: '/a', message: 'Le fichier n’est plus là.' },
					{ path: '/b', message: 'x' }
				]
			})
		).toEqual({ tone: 'amber', succeeded: 1, failed: 2, first: 'Le fichier n’est plus là.' });
	});
});
