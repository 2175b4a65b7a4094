// The guide's tables (the path of sound, the two output modes, the badges) and its jumps to a
// glossary entry.
import { GLOSSARY_IDS, i18nKey, type GlossaryId } from '$lib/i18n/text';
import type { BadgeKind } from '$lib/player/pipeline';

export type StepId = 'file' | 'decode' | 'dsp' | 'mixer' | 'dac';
export type ModeId = 'shared' | 'exclusive';

export interface GuideStep {
	id: StepId;
	icon: string;
	/** Hue in degrees of its tinted icon square. */
	hue: number;
	title: string;
	short: string;
	desc: string;
}

export const GUIDE_STEPS: readonly GuideStep[] = [
	{ id: 'file', icon: 'lucide:file-audio', hue: 250, title: i18nKey('guide.step_file_title'), short: i18nKey('guide.step_file_short'), desc: i18nKey('guide.step_file_desc') },
	{ id: 'decode', icon: 'lucide:archive-restore', hue: 155, title: i18nKey('guide.step_decode_title'), short: i18nKey('guide.step_decode_short'), desc: i18nKey('guide.step_decode_desc') },
	{ id: 'dsp', icon: 'lucide:audio-lines', hue: 70, title: i18nKey('guide.step_dsp_title'), short: i18nKey('guide.step_dsp_short'), desc: i18nKey('guide.step_dsp_desc') },
	{ id: 'mixer', icon: 'lucide:sliders-horizontal', hue: 300, title: i18nKey('guide.step_mixer_title'), short: i18nKey('guide.step_mixer_short'), desc: i18nKey('guide.step_mixer_desc') },
	{ id: 'dac', icon: 'lucide:headphones', hue: 200, title: i18nKey('guide.step_dac_title'), short: i18nKey('guide.step_dac_short'), desc: i18nKey('guide.step_dac_desc') }
];

/** The step chosen when the page opens: the decoding. */
export const FIRST_STEP = 1;

export interface GuideMode {
	id: ModeId;
	icon: string;
	hue: number;
	name: string;
	for: string;
	pros: readonly string[];
	cons: readonly string[];
	/** The badges the mode leads to. */
	badges: readonly BadgeKind[];
	result: string;
}

export const GUIDE_MODES: readonly GuideMode[] = [
	{
		id: 'shared',
		icon: 'lucide:users',
		hue: 230,
		name: i18nKey('glossary.shared.name'),
		for: i18nKey('guide.mode_shared_for'),
		pros: [i18nKey('guide.mode_shared_pro1'), i18nKey('guide.mode_shared_pro2')],
		cons: [i18nKey('guide.mode_shared_con1')],
		badges: ['shared', 'resampled'],
		result: i18nKey('guide.result_shared')
	},
	{
		id: 'exclusive',
		icon: 'lucide:lock',
		hue: 150,
		name: i18nKey('glossary.exclusive.name'),
		for: i18nKey('guide.mode_exclusive_for'),
		pros: [i18nKey('guide.mode_exclusive_pro1'), i18nKey('guide.mode_exclusive_pro2')],
		cons: [i18nKey('guide.mode_exclusive_con1'), i18nKey('guide.mode_exclusive_con2')],
		badges: ['bit-perfect', 'dop'],
		result: i18nKey('guide.result_exclusive')
	}
];

/** The badges the guide explains, in order. */
export const GUIDE_BADGES: readonly BadgeKind[] = ['bit-perfect', 'exclusive', 'dop', 'resampled', 'dsd', 'shared'];

/** The glossary entries, in order. */
export const GUIDE_TERMS: readonly GlossaryId[] = GLOSSARY_IDS;

export const termAnchor = (id: GlossaryId): string => `terme-${id}`;

/** What a step shows in a mode: the mixer is bypassed in exclusive mode. */
export function stepLook(step: GuideStep, mode: ModeId): { bypassed: boolean; short: string; desc: string } {
	const bypassed = mode === 'exclusive' && step.id === 'mixer';
	return {
		bypassed,
		short: bypassed ? i18nKey('guide.step_mixer_bypassed') : step.short,
		desc: bypassed ? i18nKey('guide.step_mixer_desc_exclusive') : step.desc
	};
}

/** The detail pointer's left edge under the step at `index` of five. */
export const pointerLeft = (index: number): string => `calc(${(index + 0.5) * 20}% - 6px)`;

export const HIGHLIGHT_MS = 2_000;

/**
 * The highlighted anchor: one at a time, for `HIGHLIGHT_MS`; a new jump restarts the time.
 * `show` receives the anchor, then null when the time is over.
 */
export function highlighter(
	show: (anchor: string | null) => void,
	later: (run: () => void, ms: number) => unknown = setTimeout,
	cancel: (handle: unknown) => void = (h) => clearTimeout(h as ReturnType<typeof setTimeout>)
) {
	let handle: unknown = null;
	return {
		mark(anchor: string) {
			if (handle !== null) cancel(handle);
			show(anchor);
			handle = later(() => {
				handle = null;
				show(null);
			}, HIGHLIGHT_MS);
		},
		stop() {
			if (handle !== null) cancel(handle);
			handle = null;
		}
	};
}
