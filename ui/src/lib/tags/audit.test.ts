import { describe, expect, it } from 'vitest';
import { auditSections, concernedCount, kindLabelKey, readReport, samplesText } from './audit';

const group = (kind: string, severity: string, count: number, samples: string[], paths: string[]) => ({ kind, severity, count, samples, paths });

describe('audit report', () => {
	const report = readReport({
		scanned: 40,
		groups: [
			group('missing_cover', 'incomplete', 3, ['a', 'b'], ['/1', '/2', '/3']),
			group('not_writable', 'blocked', 1, ['w'], ['/9']),
			group('missing_title', 'essential', 2, [], ['/1', '/4']),
			group('duplicate', 'duplicate', 2, ['d', 'd'], ['/5', '/6']),
			group('album_year_mismatch', 'coherence', 2, ['x', 'y'], ['/2', '/4'])
		]
	});

	it('counts the distinct paths over all groups', () => {
		expect(concernedCount(report)).toBe(7);
	});

	it('lists the severities in display order, groups in the report order', () => {
		expect(auditSections(report).map((s) => s.severity)).toEqual(['essential', 'coherence', 'duplicate', 'incomplete', 'blocked']);
		const two = readReport({ scanned: 1, groups: [group('missing_year', 'incomplete', 1, [], ['/1']), group('missing_cover', 'incomplete', 1, [], ['/1'])] });
		expect(auditSections(two)).toEqual([{ severity: 'incomplete', groups: two.groups }]);
	});

	it.each([
		[['a', 'b'], 3, 'a · b…'],
		[['a', 'b'], 2, 'a · b'],
		[[], 4, '…'],
		[[], 0, '']
	])('writes samples %j of %i as %j', (samples, count, text) => {
		expect(samplesText(group('k', 'essential', count, samples, []))).toBe(text);
	});

	it('reads a malformed answer as empty and knows its kinds', () => {
		expect(readReport(null)).toEqual({ scanned: 0, groups: [] });
		expect(kindLabelKey('track_number_gap')).toBe('audit.kind.track_number_gap');
		expect(kindLabelKey('toString')).toBeNull();
	});
});
