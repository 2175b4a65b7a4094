import { describe, expect, it } from 'vitest';
import { translator } from './dictionary';
import {
	extractYear,
	formatAgo,
	formatBytes,
	formatClock,
	formatLabelled,
	formatListDate,
	formatLongDuration,
	formatMinSec,
	formatPercent,
	formatRelative,
	readDate
} from './format';

const fr = translator('fr');
const en = translator('en');

describe('clock texts', () => {
	const cases: [number, string, string][] = [
		[0, '00:00', '0:00'],
		[9.9, '00:09', '0:09'],
		[90, '01:30', '1:30'],
		[3600, '60:00', '60:00'],
		[6001, '100:01', '100:01'],
		[-5, '00:00', '0:00'],
		[Number.NaN, '00:00', '0:00']
	];
	for (const [s, clock, minSec] of cases) {
		it(`${s} s`, () => {
			expect(formatClock(s)).toBe(clock);
			expect(formatMinSec(s)).toBe(minSec);
		});
	}
});

describe('formatLongDuration', () => {
	const cases: [number, string, string][] = [
		[0, '0 min', '0 min'],
		[16, '< 1 min', '< 1 min'],
		[29, '< 1 min', '< 1 min'],
		[30, '1 min', '1 min'],
		[89, '1 min', '1 min'],
		[3599, '1 h 00 min', '1 h 00 min'],
		[3600, '1 h 00 min', '1 h 00 min'],
		[3600 + 5 * 60, '1 h 05 min', '1 h 05 min'],
		[90000, '1 j 1 h', '1 d 1 h'],
		[86400 * 3 + 59 * 60, '3 j 0 h', '3 d 0 h']
	];
	for (const [s, wantFr, wantEn] of cases) {
		it(`${s} s`, () => {
			expect(formatLongDuration(s, fr)).toBe(wantFr);
			expect(formatLongDuration(s, en)).toBe(wantEn);
		});
	}
});

describe('readDate', () => {
	it('reads a space-separated date and time as UTC', () => {
		expect(readDate('2024-03-01 10:00:00')).toBe(Date.UTC(2024, 2, 1, 10));
		expect(readDate('2024-03-01T10:00:00Z')).toBe(Date.UTC(2024, 2, 1, 10));
		expect(readDate('2024-03-01 10:00:00+02:00')).toBe(Date.UTC(2024, 2, 1, 8));
		expect(readDate('pas une date')).toBeNull();
		expect(readDate('')).toBeNull();
		expect(readDate(null)).toBeNull();
	});
});

describe('formatRelative', () => {
	const now = Date.UTC(2025, 5, 15, 12, 0, 0);
	const ago = (s: number) => new Date(now - s * 1000).toISOString();
	const rtf = (locale: string, v: number, u: Intl.RelativeTimeFormatUnit) =>
		new Intl.RelativeTimeFormat(locale, { numeric: 'auto' }).format(v, u);
	const cases: [number, number, Intl.RelativeTimeFormatUnit][] = [
		[30, 0, 'second'],
		[-59, 0, 'second'],
		[90, -2, 'minute'],
		[-600, 10, 'minute'],
		[3 * 3600, -3, 'hour'],
		[86400, -1, 'day'],
		[3 * 86400, -3, 'day'],
		[45 * 86400, -2, 'month'],
		[400 * 86400, -1, 'year']
	];
	for (const [s, v, unit] of cases) {
		it(`${s} s ago`, () => {
			expect(formatRelative(ago(s), 'fr', 'long', now)).toBe(rtf('fr', v, unit));
			expect(formatRelative(ago(s), 'en', 'long', now)).toBe(rtf('en', v, unit));
		});
	}

	it('says yesterday in the locale, and nothing for an unreadable date', () => {
		expect(formatRelative(ago(86400), 'fr', 'long', now)).toBe('hier');
		expect(formatRelative(ago(86400), 'en', 'long', now)).toBe('yesterday');
		expect(formatRelative('2025-06-15 11:59:30', 'fr', 'long', now)).toBe('maintenant');
		expect(formatRelative('jamais', 'fr', 'long', now)).toBe('');
	});
});

describe('formatAgo', () => {
	const now = Date.UTC(2025, 5, 15, 12, 0, 0);
	const ago = (s: number) => new Date(now - s * 1000).toISOString();
	const cases: [string, string][] = [
		[ago(0), 'à l’instant'],
		[ago(59), 'à l’instant'],
		[ago(-600), 'à l’instant'],
		['illisible', 'à l’instant'],
		[ago(60), 'il y a 1 min'],
		[ago(3599), 'il y a 59 min'],
		[ago(3600), 'il y a 1 h'],
		[ago(86399), 'il y a 23 h'],
		[ago(86400 * 2 + 3600), 'il y a 2 j'],
		['2025-06-15 11:00:00', 'il y a 1 h']
	];
	for (const [date, want] of cases) {
		it(date, () => expect(formatAgo(date, now, fr)).toBe(want));
	}

	it('takes a Date for now', () => expect(formatAgo(ago(120), new Date(now), en)).toBe('2 min ago'));
});

describe('formatBytes', () => {
	const cases: [number | string | null, string, string][] = [
		[0, '', ''],
		['', '', ''],
		[null, '', ''],
		[500, '500 o', '500 B'],
		[5, '5,0 o', '5.0 B'],
		[1024, '1,0 Ko', '1.0 KB'],
		[1536, '1,5 Ko', '1.5 KB'],
		[10240, '10 Ko', '10 KB'],
		[700_000, '684 Ko', '684 KB'],
		['1536', '1,5 Ko', '1.5 KB'],
		[1.5 * 1024 ** 3, '1,5 Go', '1.5 GB'],
		[2 * 1024 ** 5, `${new Intl.NumberFormat('fr').format(2048)} To`, '2,048 TB']
	];
	for (const [count, wantFr, wantEn] of cases) {
		it(`${count}`, () => {
			expect(formatBytes(count, 'fr')).toBe(wantFr);
			expect(formatBytes(count, 'fr-CA')).toBe(wantFr.replace(/\u202f/g, '\u00a0'));
			expect(formatBytes(count, 'en')).toBe(wantEn);
		});
	}
});

describe('extractYear', () => {
	const cases: [unknown, string][] = [
		['2024-05-01', '2024'],
		['0999-01-01', ''],
		['1999 / 2004', '1999'],
		['remaster 3001', ''],
		['20240501', '2024'],
		['sans date', ''],
		[1987, '1987'],
		[null, ''],
		['', '']
	];
	for (const [text, want] of cases) {
		it(`${String(text)}`, () => expect(extractYear(text)).toBe(want));
	}
});

describe('formatListDate', () => {
	const now = Date.UTC(2025, 5, 15, 12);
	it('shows the year only when it is not the current one', () => {
		const withYear = new Intl.DateTimeFormat('fr', { day: 'numeric', month: 'short', year: 'numeric' });
		const without = new Intl.DateTimeFormat('fr', { day: 'numeric', month: 'short' });
		expect(formatListDate('2025-03-02 12:00:00', 'fr', now)).toBe(without.format(Date.UTC(2025, 2, 2, 12)));
		expect(formatListDate('2023-03-02 12:00:00', 'fr', now)).toBe(withYear.format(Date.UTC(2023, 2, 2, 12)));
		expect(formatListDate('?', 'fr', now)).toBe('');
	});
});

describe('formatPercent and formatLabelled', () => {
	// The space before a percent sign is the platform's (no-break or narrow no-break).
	const cases: [string, number, RegExp, RegExp][] = [
		['fr', 66, /^66[\u00a0\u202f]%$/, /^Volume\u00a0: 66[\u00a0\u202f]%$/],
		['en', 66, /^66%$/, /^Volume: 66%$/],
		['de', 66, /^66[\u00a0\u202f]%$/, /^Volume: 66[\u00a0\u202f]%$/],
		['es', 40, /^40[\u00a0\u202f]%$/, /^Volume: 40[\u00a0\u202f]%$/],
		['it', 40, /^40%$/, /^Volume: 40%$/],
		['en', 40, /^40%$/, /^Volume: 40%$/],
		['en', 0, /^0%$/, /^Volume: 0%$/],
		['en', 99.6, /^100%$/, /^Volume: 100%$/]
	];
	for (const [locale, level, percent, labelled] of cases) {
		it(`${level} in ${locale}`, () => {
			expect(formatPercent(level, locale)).toMatch(percent);
			expect(formatLabelled('Volume', formatPercent(level, locale), locale)).toMatch(labelled);
		});
	}
});
