// The audio chain of a pipeline report as steps: source, DSD decoding, DoP transport,
// resampling and the output, each with a title, a line under it and a tone.
import type { Translate } from '$lib/i18n';
import { deviceNamed, shortName, type OutputDevice } from './devices';
import { formatBadgeRate, isDop, type PipelineReport } from './pipeline';

export type StepKind = 'source' | 'decode' | 'transport' | 'resample' | 'output';
export type StepTone = 'neutral' | 'amber' | 'violet';

export interface ChainStep {
	kind: StepKind;
	title: string;
	sub: string;
	tone: StepTone;
}

const LAYOUTS: Record<number, string> = { 3: '3.0', 4: '4.0', 5: '5.0', 6: '5.1', 7: '6.1', 8: '7.1' };

/** A channel count in words: mono, stereo, the usual layouts, else "n ch". */
export function channelLayout(count: number, t: Translate): string {
	if (count === 1) return t('pipeline.channels_mono');
	if (count === 2) return t('pipeline.channels_stereo');
	return LAYOUTS[count] ?? `${count} ch`;
}

/** The back-end as the output step names it. */
export function backendLabel(report: PipelineReport, t: Translate): string {
	const backend = String(report.backend ?? '').trim();
	if (!backend) return t('pipeline.badge_shared');
	if (isDop(report)) return `${backend.replace(/\s*DoP$/, '')} · ${t('pipeline.dop_backend')}`;
	return backend;
}

const joined = (parts: (string | null | undefined | false)[]): string => parts.filter((p): p is string => !!p).join(' · ');

/** The steps of a report, in the order the sound takes them; the output named as in `devices`. */
export function chainSteps(report: PipelineReport, t: Translate, locale: string, devices: readonly OutputDevice[] = []): ChainStep[] {
	const rate = (hz: number | null | undefined) => (hz ? formatBadgeRate(hz, locale) : null);
	const dop = isDop(report);
	const dsdIn = dop || !!report.intermediate_pcm_rate;
	const depth = dsdIn ? '1 bit' : report.source_bits > 0 ? `${report.source_bits} bit` : null;
	const steps: ChainStep[] = [
		{
			kind: 'source',
			title: joined([report.source_format, rate(report.source_sample_rate), depth]),
			sub: channelLayout(report.source_channels, t),
			tone: 'neutral'
		}
	];
	if (report.intermediate_pcm_rate) {
		steps.push({
			kind: 'decode',
			title: joined(['DSD → PCM', rate(report.intermediate_pcm_rate)]),
			sub: joined([
				report.dsd_filter_taps ? t('pipeline.dsd_filter', { taps: report.dsd_filter_taps }) : null,
				report.dsd_decimation ? `×${report.dsd_decimation}` : null
			]),
			tone: 'amber'
		});
	}
	if (dop) steps.push({ kind: 'transport', title: joined(['DoP', rate(report.output_sample_rate)]), sub: t('pipeline.dop_transport_hint'), tone: 'violet' });
	if (report.resampler_active) {
		steps.push({
			kind: 'resample',
			title: `${rate(report.intermediate_pcm_rate ?? report.source_sample_rate) ?? ''} → ${rate(report.output_sample_rate) ?? ''}`,
			sub: '',
			tone: 'amber'
		});
	}
	steps.push({
		kind: 'output',
		title: report.device_name ? shortName(deviceNamed(devices, report.device_name) ?? { displayName: report.device_name, name: report.device_name }).short : '',
		sub: joined([rate(report.output_sample_rate), channelLayout(report.output_channels, t), backendLabel(report, t)]),
		tone: 'neutral'
	});
	return steps;
}

/** The name keys of the quality profiles. */
export const PROFILE_NAMES: Readonly<Record<string, string>> = {
	high: 'settings.audio_quality_high',
	medium: 'settings.audio_quality_medium',
	low: 'settings.audio_quality_low',
	minimal: 'settings.audio_quality_minimal'
};

/** The name of a quality profile: its text for the four known ones, else the value as it comes. */
export const profileName = (profile: string, t: Translate): string => (Object.hasOwn(PROFILE_NAMES, profile) ? t(PROFILE_NAMES[profile]) : profile);
