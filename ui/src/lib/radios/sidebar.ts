// What the sidebar shows of the radios: the saved count and the latest station's logo.
import { formatNumber } from '$lib/i18n/format';
import { localLogo } from './logo';
import type { RecentStation, SavedStation } from './types';

type Translate = (key: string) => string;

export function radiosSubtitle(saved: readonly SavedStation[], t: Translate, locale: string): string {
	return `${formatNumber(saved.length, locale)} ${t(saved.length === 1 ? 'radios.favorites_one' : 'radios.favorites_n')}`;
}

/** The logo of the most recent station that has one stored, as a one-picture list. */
export function latestLogo(recent: readonly RecentStation[]): string[] {
	const path = localLogo(recent[0]?.logo_path);
	return path ? [path] : [];
}
