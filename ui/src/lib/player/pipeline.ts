// The backend's report of the audio path of the playing file, and its reading as one badge.
import { writable } from 'svelte/store';
import { listen, type Unlisten } from '$lib/bridge';
import { formatNumber } from '$lib/i18n/format';
import type { Translate } from '$lib/i18n';

export interface PipelineReport {
	backend: string;
	device_name: string | null;
	output_sample_rate: number;
	output_channels: number;
	source_format: string;
	source_sample_rate: number;
	source_bits: number;
	source_channels: number;
	intermediate_pcm_rate: number | null;
	dsd_filter_taps: number | null;
	dsd_decimation: number | null;
	resampler_active: boolean;
	bit_perfect: boolean;
	quality_profile: string | null;
	repli: string | null;
}

/** The last report received, or null. */
export const playbackPipelineStore = writable<PipelineReport | null>(null);

/** Stores every `playback-pipeline` payload; started once at start-up. */
export function startPipelineListener(): Promise<Unlisten> {
	return listen<PipelineReport>('playback-pipeline', (m) => playbackPipelineStore.set(m.payload ?? null));
}

export type BadgeKind = 'bit-perfect' | 'exclusive' | 'dop' | 'resampled' | 'dsd' | 'shared';

/** True while native DSD goes out over DoP. */
export const isDop = (report: PipelineReport | null | undefined): boolean => !!report && String(report.backend ?? '').endsWith('DoP');

/** The badge of a report at the volume `volume`; the first matching rule wins. */
export function badgeKind(report: PipelineReport | null | undefined, volume = 100): BadgeKind | null {
	if (!report) return null;
	if (isDop(report)) return 'dop';
	if (report.intermediate_pcm_rate) return 'dsd';
	if (report.resampler_active) return 'resampled';
	if (report.bit_perfect && volume >= 100) return 'bit-perfect';
	if (String(report.backend ?? '').includes('exclusive')) return 'exclusive';
	return 'shared';
}

export type BadgeTint = 'green' | 'sky' | 'violet' | 'amber' | 'neutral';

export interface BadgeLook {
	label: string;
	description: string;
	tint: BadgeTint;
}

const LOOKS: Record<BadgeKind, BadgeLook> = {
	'bit-perfect': { label: 'pipeline.badge_bit_perfect', description: 'pipeline.bit_perfect_desc', tint: 'green' },
	exclusive: { label: 'pipeline.badge_exclusive', description: 'pipeline.exclusive_desc', tint: 'sky' },
	dop: { label: 'pipeline.badge_dop', description: 'pipeline.dop_desc', tint: 'violet' },
	resampled: { label: 'pipeline.badge_resampled', description: 'pipeline.resampled_desc', tint: 'amber' },
	dsd: { label: 'pipeline.badge_dsd_pcm', description: 'pipeline.dsd_pcm_desc', tint: 'amber' },
	shared: { label: 'pipeline.badge_shared', description: 'pipeline.shared_desc', tint: 'neutral' }
};

/** The label key, description key and tint of a badge. */
export const badgeLook = (kind: BadgeKind): BadgeLook => LOOKS[kind];

const FALLBACKS: Record<string, string> = {
	format_refuse: 'pipeline.fallback_format_refuse',
	appareil_occupe: 'pipeline.fallback_appareil_occupe',
	appareil_introuvable: 'pipeline.fallback_appareil_introuvable',
	indisponible: 'pipeline.fallback_indisponible',
	dop_refuse: 'pipeline.fallback_dop_refuse'
};

/** A rate of badges and the chain: MHz from 1,000,000 Hz, kHz from 1,000 Hz, at most two decimals. */
export function formatBadgeRate(rate: number, locale: string): string {
	const opts = { maximumFractionDigits: 2 };
	if (rate >= 1_000_000) return `${formatNumber(rate / 1_000_000, locale, opts)} MHz`;
	if (rate >= 1000) return `${formatNumber(rate / 1000, locale, opts)} kHz`;
	return `${formatNumber(rate, locale, opts)} Hz`;
}

/** Why the path is not what was asked for, or null. */
export function fallbackText(report: PipelineReport | null | undefined, t: Translate, locale: string): string | null {
	if (!report) return null;
	const key = report.repli ? FALLBACKS[report.repli] : undefined;
	if (key) return t(key);
	if (String(report.backend ?? '').includes('exclusive') && report.resampler_active && !report.intermediate_pcm_rate) {
		return t('pipeline.fallback_rate', {
			source: formatBadgeRate(report.source_sample_rate, locale),
			output: formatBadgeRate(report.output_sample_rate, locale)
		});
	}
	return null;
}
