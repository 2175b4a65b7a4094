// Durations and dates of the podcast pages.
import { formatListDate, readDate } from '$lib/i18n/format';

type Translate = (key: string) => string;

/** "1 h 05", "12 min", "40 s"; empty when missing or not positive. */
export function formatEpisodeDuration(seconds: number | null | undefined, t: Translate): string {
	if (typeof seconds !== 'number' || !Number.isFinite(seconds) || seconds <= 0) return '';
	const s = Math.round(seconds);
	if (s >= 3600) return `${Math.floor(s / 3600)} ${t('units.hour_short')} ${String(Math.floor((s % 3600) / 60)).padStart(2, '0')}`;
	if (s >= 60) return `${Math.floor(s / 60)} ${t('units.min_short')}`;
	return `${s} s`;
}

/** A stored date as a list date (day, short month, the year when not this one). */
export function formatEpisodeDate(date: string | null | undefined, locale: string, now: number = Date.now()): string {
	return formatListDate(date, locale, now);
}

/** The day number and the short month without its dot, in UTC; null when undated. */
export function dateTile(date: string | null | undefined, locale: string): { day: string; month: string } | null {
	const ms = readDate(date);
	if (ms === null) return null;
	const d = new Date(ms);
	const month = new Intl.DateTimeFormat(locale, { month: 'short', timeZone: 'UTC' }).format(d).replace(/\.$/, '');
	return { day: String(d.getUTCDate()), month };
}
