// The audio quality vocabulary shared by every list: tier, short label, bit rate and channels.
import { formatNumber } from '$lib/i18n/format';

export type QualityTier = 'hires' | 'lossless' | 'lossy';

export interface AudioFacts {
	audio_format?: string | null;
	extension?: string | null;
	bits_per_sample?: number | null;
	sample_rate?: number | null;
	bitrate?: number | null;
	channels?: number | null;
}

const LOSSLESS = new Set(['FLAC', 'ALAC', 'WAV', 'AIFF', 'AIF', 'APE', 'WV', 'WAVPACK', 'TTA', 'DSF', 'DFF']);
const DSD_RATES = new Set([64, 128, 256, 512, 1024]);

const format = (r: AudioFacts) => (r.audio_format ?? r.extension ?? '').toUpperCase();
const positive = (n: number | null | undefined): n is number => typeof n === 'number' && Number.isFinite(n) && n > 0;

export function qualityTier(r: AudioFacts): QualityTier {
	if ((r.bits_per_sample ?? 0) > 16 || (r.sample_rate ?? 0) > 48000) return 'hires';
	return LOSSLESS.has(format(r)) ? 'lossless' : 'lossy';
}

const TIER_KEYS: Record<QualityTier, string> = {
	hires: 'tracks_view.hires',
	lossless: 'tracks_view.lossless',
	lossy: 'tracks_view.lossy'
};

/** Dictionary key of a tier's label. */
export const tierKey = (tier: QualityTier) => TIER_KEYS[tier];

/** Hz as kHz with at most one decimal in the marks of `locale`: 44100 → "44.1" in English, "44,1" in French. */
export function khz(rate: number, locale: string): string {
	return formatNumber(Math.round(rate / 100) / 10, locale, { maximumFractionDigits: 1 });
}

export function isDsd(r: AudioFacts): boolean {
	const f = format(r);
	return r.bits_per_sample === 1 || f === 'DSF' || f === 'DFF';
}

export function shortQuality(r: AudioFacts, locale: string): string {
	if (isDsd(r)) {
		const multiple = positive(r.sample_rate) ? Math.round(r.sample_rate / 44100) : 0;
		return DSD_RATES.has(multiple) ? `DSD${multiple}` : 'DSD';
	}
	if (!positive(r.bits_per_sample) || !positive(r.sample_rate)) return format(r);
	return `${format(r)} ${r.bits_per_sample}/${khz(r.sample_rate, locale)}`;
}

export function bitrateText(kbps: number | null | undefined, locale: string): string {
	if (!positive(kbps)) return '';
	if (kbps < 1000) {
		const rounded = Math.round(kbps);
		if (rounded < 1000) return `${formatNumber(rounded, locale)} kb/s`;
	}
	return `${formatNumber(kbps / 1000, locale, { minimumFractionDigits: 1, maximumFractionDigits: 1 })} Mb/s`;
}

/** Channel text; `mono` and `stereo` are the localised words. */
export function channelsText(n: number | null | undefined, mono: string, stereo: string): string {
	if (!positive(n)) return '';
	if (n === 1) return mono;
	if (n === 2) return stereo;
	if (n === 6) return '5.1';
	if (n === 8) return '7.1';
	return `${n} ch`;
}

/** The detailed line's quality text. */
export function qualityLine(r: AudioFacts, locale: string): string {
	if ((r.bits_per_sample ?? 0) > 1 && positive(r.sample_rate)) {
		return [format(r), `${r.bits_per_sample} bit`, `${khz(r.sample_rate, locale)} kHz`].join(' · ');
	}
	if (positive(r.bitrate)) return [format(r), bitrateText(r.bitrate, locale)].join(' · ');
	return shortQuality(r, locale);
}
