// The texts of what plays: the format badge, the resolution and rates of the status strip and
// the mini player, bitrate and size, the bar's year, and the durations of the speed menu.
import type { Translate } from '$lib/i18n/dictionary';
import { formatBytes, formatNumber } from '$lib/i18n/format';

const DSD_FORMATS = new Set(['DSF', 'DFF']);
const DSD_GRADES = new Set([64, 128, 256, 512, 1024]);

/** True for the DSD containers. */
export const isDsdFormat = (format: string | null | undefined): boolean => DSD_FORMATS.has(String(format ?? '').toUpperCase());

/** "DSD64" … "DSD1024" from the sample rate of a DSD file, else "DSD"; other files their upper-cased format. */
export function formatBadge(format: string | null | undefined, sampleRate: number): string {
	const upper = String(format ?? '').toUpperCase();
	if (!DSD_FORMATS.has(upper)) return upper;
	const grade = Math.round((Number(sampleRate) || 0) / 44_100);
	return DSD_GRADES.has(grade) ? `DSD${grade}` : 'DSD';
}

/** A DSD rate in MHz with two decimals. */
export const formatMhz = (rate: number, locale: string): string =>
	`${formatNumber(rate / 1_000_000, locale, { minimumFractionDigits: 2, maximumFractionDigits: 2 })} MHz`;

/** A PCM rate in kHz with at most one decimal. */
export const formatKhz = (rate: number, locale: string): string =>
	`${formatNumber(rate / 1000, locale, { maximumFractionDigits: 1 })} kHz`;

/** The strip's rate: MHz for DSD, else kHz. */
export const stripRate = (rate: number, dsd: boolean, locale: string): string => (dsd ? formatMhz(rate, locale) : formatKhz(rate, locale));

/** The strip's resolution: "24 bit · 96 kHz"; no depth for DSD or an unknown depth; empty without a rate. */
export function stripResolution(format: string | null | undefined, bits: number, rate: number, locale: string): string {
	const dsd = isDsdFormat(format);
	const parts: string[] = [];
	if (!dsd && bits > 0) parts.push(`${bits} bit`);
	if (rate > 0) parts.push(stripRate(rate, dsd, locale));
	return parts.join(' · ');
}

/** The fields of a pipeline report the strip reads. */
export interface RateReport {
	intermediate_pcm_rate?: number | null;
	output_sample_rate?: number | null;
}

/**
 * The rate the sound is converted to, as the "→ " part of the strip: the intermediate PCM rate
 * when DSD is converted, else the output rate when it differs from the file's; null otherwise.
 */
export function convertedRate(report: RateReport | null | undefined, fileRate: number, locale: string): string | null {
	if (!report) return null;
	if (report.intermediate_pcm_rate) return formatKhz(report.intermediate_pcm_rate, locale);
	const out = report.output_sample_rate ?? 0;
	if (out > 0 && out !== fileRate) return formatKhz(out, locale);
	return null;
}

/** A bitrate given in kb/s: from 1,000 in Mb/s with one decimal, else whole kb/s; empty when unknown. */
export function formatBitrate(kbps: number, locale: string): string {
	if (!(kbps > 0)) return '';
	if (kbps >= 1000) return `${formatNumber(kbps / 1000, locale, { minimumFractionDigits: 1, maximumFractionDigits: 1 })} Mb/s`;
	return `${Math.round(kbps)} kb/s`;
}

/** Whole mebibytes of a size, rounded: the {n} of `player.size_mb`. */
export const sizeMegabytes = (bytes: number): number => Math.round((Number(bytes) || 0) / 1_048_576);

const MEBIBYTE = 1_048_576;

/**
 * The strip's file size: whole mebibytes through `player.size_mb` from 1 MiB on; below it the
 * size in kilobytes of `formatBytes`, which never reads "0 Mo". Empty for no size.
 */
export function stripSize(bytes: number, locale: string, t: Translate): string {
	const size = Number(bytes) || 0;
	if (size <= 0) return '';
	if (size < MEBIBYTE) return formatBytes(size, locale);
	return t('player.size_mb', { n: formatNumber(sizeMegabytes(size), locale) });
}

/** The mini player's resolution: "24/96", without a depth "96 kHz", for DSD the rate in MHz. */
export function miniResolution(format: string | null | undefined, bits: number, rate: number, locale: string): string {
	if (!(rate > 0)) return '';
	if (isDsdFormat(format)) return formatMhz(rate, locale);
	const khz = formatNumber(rate / 1000, locale, { maximumFractionDigits: 1 });
	return bits > 0 ? `${bits}/${khz}` : `${khz} kHz`;
}

/** The bar's year: the first four-digit number between 1000 and 2999 anywhere in the tag. */
export function barYear(tag: unknown): string {
	if (tag === null || tag === undefined) return '';
	for (const m of String(tag).matchAll(/\d{4}/g)) {
		const year = Number(m[0]);
		if (year >= 1000 && year <= 2999) return m[0];
	}
	return '';
}

/** A duration of the speed menu: whole minutes, at least 1, "n min"; from 60 minutes "h h mm". */
export function speedDuration(seconds: number): string {
	const minutes = Math.max(1, Math.round((Number(seconds) || 0) / 60));
	if (minutes < 60) return `${minutes} min`;
	return `${Math.floor(minutes / 60)} h ${String(minutes % 60).padStart(2, '0')}`;
}

/** The title shown for a file: the tag title, else the file name without its extension, else null. */
export function shownTitle(tagTitle: unknown, path: string | null | undefined): string | null {
	const title = typeof tagTitle === 'string' ? tagTitle.trim() : '';
	if (title) return title;
	const name = String(path ?? '').split(/[\\/]/).pop() ?? '';
	const bare = name.replace(/\.[^.]+$/, '');
	return bare || null;
}
