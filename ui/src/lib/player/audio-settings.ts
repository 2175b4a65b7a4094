// Rules of the audio settings page: the quality profiles and their looks, the host line of the
// automatic choice, the pre-amplification label and the chips of a device row.
import { i18nKey } from '$lib/i18n/text';
import { formatListRate, type BestFormat } from './devices';

export type QualityProfile = 'high' | 'medium' | 'low' | 'minimal';
export type QualitySetting = 'auto' | QualityProfile;

/** As `get_audio_quality_status` and `set_audio_quality_setting` answer. */
export interface AudioQualityStatus {
	setting: QualitySetting;
	resolved: QualityProfile;
	cpu_cores: number;
	virt_kind: string | null;
}

export type ReplayGainMode = 'off' | 'track' | 'album';

/** As `get_replay_gain_settings` and `set_replay_gain_settings` answer. */
export interface ReplayGainSettings {
	mode: ReplayGainMode;
	preamp_db: number;
}

export const QUALITY_PROFILES: readonly QualityProfile[] = ['high', 'medium', 'low', 'minimal'];

export type QualityTone = 'green' | 'amber' | 'sky' | 'rose';

export const QUALITY_TONES: Readonly<Record<QualityProfile, QualityTone>> = { high: 'green', medium: 'amber', low: 'sky', minimal: 'rose' };

/** How many of the four bars a profile lights. */
export const QUALITY_LEVELS: Readonly<Record<QualityProfile, number>> = { high: 4, medium: 3, low: 2, minimal: 1 };

export const QUALITY_BAR_HEIGHTS = [6, 10, 14, 18] as const;

type Translate = (key: string, values?: Record<string, string | number>) => string;

/** The machine named in the automatic choice's reason: a virtual machine with its kind, or a native one. */
export const qualityHost = (status: Pick<AudioQualityStatus, 'virt_kind'>, t: Translate): string =>
	status.virt_kind ? t('settings.audio_quality_host_vm_short', { kind: status.virt_kind }) : t('settings.audio_quality_host_native_short');

export const PREAMP_MIN = -15;
export const PREAMP_MAX = 15;
export const PREAMP_STEP = 0.5;

/** The pre-amplification with one decimal, "+" before positive values, " dB" after. */
export function formatPreamp(db: number): string {
	const value = Number.isFinite(db) ? db : 0;
	const text = (Math.abs(value) < 0.05 ? 0 : value).toFixed(1);
	return `${value >= 0.05 ? '+' : ''}${text} dB`;
}

/** The chips of a device row: the best rate, the depth and the channels, each when known. */
export function deviceChips(best: BestFormat, locale: string): string[] {
	const chips: string[] = [];
	if (best.rate) chips.push(formatListRate(best.rate, locale));
	if (best.bits) chips.push(`${best.bits} bit`);
	if (best.channels) chips.push(`${best.channels} ch`);
	return chips;
}

/** True when the pipeline's fallback reason belongs on the output-mode group. */
export const showsLastTrack = (settings: { wasapi_exclusive?: string; dsd_dop?: string }, fallback: string | null): boolean =>
	!!fallback && (settings.wasapi_exclusive === 'true' || settings.dsd_dop === 'true');

/** The texts of each quality choice. */
export const QUALITY_TEXTS: Readonly<Record<QualityProfile, { short: string; summary: string; advice: string }>> = {
	high: {
		short: i18nKey('settings.audio_quality_high_short'),
		summary: i18nKey('settings.audio_quality_high_summary'),
		advice: i18nKey('settings.audio_quality_high_advice')
	},
	medium: {
		short: i18nKey('settings.audio_quality_medium_short'),
		summary: i18nKey('settings.audio_quality_medium_summary'),
		advice: i18nKey('settings.audio_quality_medium_advice')
	},
	low: {
		short: i18nKey('settings.audio_quality_low_short'),
		summary: i18nKey('settings.audio_quality_low_summary'),
		advice: i18nKey('settings.audio_quality_low_advice')
	},
	minimal: {
		short: i18nKey('settings.audio_quality_minimal_short'),
		summary: i18nKey('settings.audio_quality_minimal_summary'),
		advice: i18nKey('settings.audio_quality_minimal_advice')
	}
};

/** The texts of each replay gain mode; "off" has no advice. */
export const REPLAY_GAIN_TEXTS: Readonly<Record<ReplayGainMode, { label: string; summary: string; advice: string | null }>> = {
	off: { label: i18nKey('settings.replay_gain_off'), summary: i18nKey('settings.replay_gain_off_summary'), advice: null },
	track: {
		label: i18nKey('settings.replay_gain_track'),
		summary: i18nKey('settings.replay_gain_track_summary'),
		advice: i18nKey('settings.replay_gain_track_advice')
	},
	album: {
		label: i18nKey('settings.replay_gain_album'),
		summary: i18nKey('settings.replay_gain_album_summary'),
		advice: i18nKey('settings.replay_gain_album_advice')
	}
};

export const REPLAY_GAIN_MODES: readonly ReplayGainMode[] = ['off', 'track', 'album'];
