// What rows of every list share: the tier badge colours and the live play counts.
import type { QualityTier } from '$lib/tracks/quality';
import type { TrackRow } from '$lib/tracks/row';

export const TIER_CLASS: Record<QualityTier, string> = {
	hires: 'bg-amber-400/20 text-amber-600',
	lossless: 'bg-emerald-500/15 text-emerald-600',
	lossy: 'bg-(--rg-line) text-(--rg-mu)'
};

interface LiveStat {
	play_count?: number;
	last_played_at?: string;
}

/** The row with the play count and last play the player recorded for its path, if any. */
export function liveStats(row: TrackRow, stats: unknown): TrackRow {
	if (!row.path || !stats || typeof stats !== 'object') return row;
	const map = stats as { get?: (path: string) => LiveStat | undefined } & Record<string, LiveStat>;
	const live = typeof map.get === 'function' ? map.get(row.path) : map[row.path];
	if (!live) return row;
	return { ...row, play_count: live.play_count ?? row.play_count, last_played_at: live.last_played_at ?? row.last_played_at };
}
