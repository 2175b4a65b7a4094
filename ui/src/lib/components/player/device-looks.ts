// Icons and tone classes of output devices, shared by the menu, the details dialog and the page.
import type { DeviceIcon, Tone } from '$lib/player/devices';
import type { BadgeTint } from '$lib/player/pipeline';

export const DEVICE_ICONS: Readonly<Record<DeviceIcon, string>> = {
	screen: 'lucide:monitor',
	headphones: 'lucide:headphones',
	speaker: 'lucide:speaker'
};

export const TONE_CLASSES: Readonly<Record<Tone | 'green' | 'sky' | 'muted', string>> = {
	neutral: 'bg-(--rg-s2) text-(--rg-tx2)',
	amber: 'bg-amber-500/15 text-amber-600 dark:text-amber-400',
	purple: 'bg-purple-500/15 text-purple-600 dark:text-purple-400',
	green: 'bg-emerald-500/15 text-emerald-600 dark:text-emerald-400',
	sky: 'bg-sky-500/15 text-sky-600 dark:text-sky-400',
	muted: 'bg-(--rg-s2) text-(--rg-mu)'
};

/** Classes of the pipeline badge's tints. */
export const BADGE_TINTS: Readonly<Record<BadgeTint, string>> = {
	green: TONE_CLASSES.green,
	sky: TONE_CLASSES.sky,
	violet: 'bg-violet-500/15 text-violet-600 dark:text-violet-400',
	amber: TONE_CLASSES.amber,
	neutral: TONE_CLASSES.neutral
};
