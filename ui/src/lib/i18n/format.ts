import { SOURCE_LANGUAGE } from './languages';
import type { Translate } from './dictionary';

const MINUTE = 60;
const HOUR = 3_600;
const DAY = 86_400;
const MONTH = 2_592_000; // 30 days
const YEAR = 31_536_000; // 365 days

/** Whole non-negative seconds of `seconds`; anything unreadable counts as 0. */
function wholeSeconds(seconds: number): number {
	return Number.isFinite(seconds) && seconds > 0 ? Math.floor(seconds) : 0;
}

const pad2 = (n: number) => String(n).padStart(2, '0');

/** Minutes and seconds, each on at least two digits: 90 gives "01:30"; minutes never wrap into hours. */
export function formatClock(seconds: number): string {
	const s = wholeSeconds(seconds);
	return `${pad2(Math.floor(s / 60))}:${pad2(s % 60)}`;
}

/** Minutes unpadded and seconds on two digits: 90 gives "1:30". */
export function formatMinSec(seconds: number): string {
	const s = wholeSeconds(seconds);
	return `${Math.floor(s / 60)}:${pad2(s % 60)}`;
}

/**
 * A duration rounded to whole minutes with the units of the language: days and hours from one
 * day on, hours and two-digit minutes from one hour on, else minutes ("1 j 1 h", "1 h 00 min").
 * A duration too short to round to a minute reads "< 1 min" rather than "0 min".
 */
export function formatLongDuration(seconds: number, t: Translate): string {
	const minutes = Number.isFinite(seconds) && seconds > 0 ? Math.round(seconds / 60) : 0;
	const days = Math.floor(minutes / 1440);
	const hours = Math.floor((minutes % 1440) / 60);
	if (days >= 1) return `${days} ${t('units.day_short')} ${hours} ${t('units.hour_short')}`;
	if (hours >= 1) return `${hours} ${t('units.hour_short')} ${pad2(minutes % 60)} ${t('units.min_short')}`;
	if (minutes === 0 && seconds > 0) return `< 1 ${t('units.min_short')}`;
	return `${minutes} ${t('units.min_short')}`;
}

/**
 * Reads a stored date: a text with "T" is a full timestamp; "date time" with a space is UTC.
 * Returns milliseconds since the epoch, or null when the text cannot be read.
 */
export function readDate(text: string | null | undefined): number | null {
	if (typeof text !== 'string' || text.trim() === '') return null;
	let s = text.trim();
	if (!s.includes('T') && /^\d{4}-\d{2}-\d{2} \d/.test(s)) {
		s = s.replace(' ', 'T');
		if (!/(Z|[+-]\d{2}:?\d{2})$/i.test(s)) s += 'Z';
	}
	const ms = Date.parse(s);
	return Number.isNaN(ms) ? null : ms;
}

const cache = new Map<string, Intl.NumberFormat | Intl.RelativeTimeFormat | Intl.DateTimeFormat>();

/** An `Intl` formatter for `locale`, French when the platform refuses the code; formatters are kept. */
function cached<F extends Intl.NumberFormat | Intl.RelativeTimeFormat | Intl.DateTimeFormat>(
	kind: string,
	locale: string,
	options: object,
	make: (locale: string) => F
): F {
	const id = `${kind}|${locale}|${JSON.stringify(options)}`;
	let f = cache.get(id) as F | undefined;
	if (!f) {
		try {
			f = make(locale);
		} catch {
			f = make(SOURCE_LANGUAGE);
		}
		cache.set(id, f);
	}
	return f;
}

/** A number in the grouping and decimal marks of `locale`. */
export function formatNumber(value: number, locale: string, options: Intl.NumberFormatOptions = {}): string {
	return cached('n', locale, options, (l) => new Intl.NumberFormat(l, options)).format(value);
}

export type RelativeStyle = 'long' | 'short' | 'narrow';

/**
 * The platform's relative-time text for a stored date ("hier", "il y a 3 jours"): under a minute
 * the word for now, then rounded minutes, hours, days, 30-day months and 365-day years.
 * An unreadable date gives an empty text.
 */
export function formatRelative(
	date: string | null | undefined,
	locale: string,
	style: RelativeStyle = 'long',
	now: number = Date.now()
): string {
	const ms = readDate(date);
	if (ms === null) return '';
	const d = Math.trunc((ms - now) / 1000);
	const size = Math.abs(d);
	const rtf = cached('r', locale, { style }, (l) => new Intl.RelativeTimeFormat(l, { numeric: 'auto', style }));
	// Halves round away from zero, so a past date and a future one read alike.
	const rounded = (unit: number) => Math.sign(d) * Math.round(size / unit);
	if (size < MINUTE) return rtf.format(0, 'second');
	if (size < HOUR) return rtf.format(rounded(MINUTE), 'minute');
	if (size < DAY) return rtf.format(rounded(HOUR), 'hour');
	if (size < MONTH) return rtf.format(rounded(DAY), 'day');
	if (size < YEAR) return rtf.format(rounded(MONTH), 'month');
	return rtf.format(rounded(YEAR), 'year');
}

/** The short "ago" text of a stored date, in whole minutes, hours or days rounded down. */
export function formatAgo(date: string | null | undefined, now: number | Date, t: Translate): string {
	const ms = readDate(date);
	if (ms === null) return t('sidebar.just_now');
	const s = Math.max(0, Math.floor((Number(now) - ms) / 1000));
	if (s < MINUTE) return t('sidebar.just_now');
	if (s < HOUR) return t('sidebar.ago_min', { n: Math.floor(s / MINUTE) });
	if (s < DAY) return t('sidebar.ago_h', { n: Math.floor(s / HOUR) });
	return t('sidebar.ago_d', { n: Math.floor(s / DAY) });
}

const UNITS_FR = ['o', 'Ko', 'Mo', 'Go', 'To'];
const UNITS = ['B', 'KB', 'MB', 'GB', 'TB'];

/**
 * A byte count in multiples of 1,024 with one decimal below 10 ("1,5 Ko", "10 Ko"); French
 * units for a French locale. An empty, zero or unreadable count gives an empty text.
 */
export function formatBytes(count: number | string | null | undefined, locale: string): string {
	if (count === null || count === undefined || count === '') return '';
	const bytes = Number(count);
	if (!Number.isFinite(bytes) || bytes <= 0) return '';
	const units = locale.toLowerCase().startsWith('fr') ? UNITS_FR : UNITS;
	const index = Math.min(units.length - 1, Math.max(0, Math.floor(Math.log(bytes) / Math.log(1024))));
	const value = bytes / 1024 ** index;
	const digits = value < 10 ? 1 : 0;
	const text = formatNumber(value, locale, { minimumFractionDigits: digits, maximumFractionDigits: digits });
	return `${text} ${units[index]}`;
}

/** The first four-digit group of `text` when it lies between 1000 and 2999, else an empty text. */
export function extractYear(text: unknown): string {
	if (text === null || text === undefined) return '';
	const m = /\d{4}/.exec(String(text));
	if (!m) return '';
	const year = Number(m[0]);
	return year >= 1000 && year <= 2999 ? m[0] : '';
}

/**
 * A date of a list in the language's words: the day and the short month name, with the year
 * only when it is not the current one. An unreadable date gives an empty text.
 */
export function formatListDate(date: string | null | undefined, locale: string, now: number = Date.now()): string {
	const ms = readDate(date);
	if (ms === null) return '';
	const sameYear = new Date(ms).getFullYear() === new Date(now).getFullYear();
	const options: Intl.DateTimeFormatOptions = sameYear
		? { day: 'numeric', month: 'short' }
		: { day: 'numeric', month: 'short', year: 'numeric' };
	return cached('d', locale, options, (l) => new Intl.DateTimeFormat(l, options)).format(ms);
}

/** A whole percentage in the marks of `locale`: "66%" in English, "66 %" (no-break space) in French. */
export function formatPercent(level: number, locale: string): string {
	const value = Number.isFinite(level) ? Math.round(level) / 100 : 0;
	return formatNumber(value, locale, { style: 'percent', maximumFractionDigits: 0 });
}

/**
 * A label and its value joined by a colon in the typography of `locale`: a no-break space
 * before the colon in French ("Volume : 66 %"), none elsewhere ("Volume: 66%").
 */
export function formatLabelled(label: string, value: string, locale: string): string {
	const french = locale.toLowerCase().startsWith('fr');
	return `${label}${french ? '\u00a0:' : ':'} ${value}`;
}
