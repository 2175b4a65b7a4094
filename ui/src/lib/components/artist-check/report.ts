// The report of a check as artist_check_report answers it, and the counts the dialog shows.
import type { LiveEntry } from '$lib/stores/artist-check-state';

export interface ArtistRule {
	name: string;
	parts: string[];
	source: string;
}

export interface ArtistReport {
	run: { checked?: number; error?: string | null } | null;
	split: ArtistRule[];
	whole: ArtistRule[];
	unknown: { name: string; parts: string[] }[];
	run_unknown: number;
	images: Record<string, string>;
}

export interface Counts {
	split: number;
	whole: number;
	unknown: number;
}

/** While running, the live entries per decision; afterwards the report's lists and the run's pending count. */
export function countsOf(running: boolean, live: readonly LiveEntry[], report: ArtistReport | null): Counts {
	if (running) {
		const n = (d: string) => live.filter((e) => e.decision === d).length;
		return { split: n('split'), whole: n('whole'), unknown: n('unknown') };
	}
	return { split: report?.split?.length ?? 0, whole: report?.whole?.length ?? 0, unknown: report?.run_unknown ?? 0 };
}

/** The avatars of a row: up to three names, or the first two and the count left out. */
export function avatarSlots(names: readonly string[]): { shown: string[]; more: number } {
	if (names.length <= 3) return { shown: [...names], more: 0 };
	return { shown: names.slice(0, 2), more: names.length - 2 };
}

/** The image of a name: the report's first, then the store's, by the lower-cased trimmed name. */
export const imageOf = (name: string, images: Readonly<Record<string, string>>) => images[name.trim().toLowerCase()] ?? null;
