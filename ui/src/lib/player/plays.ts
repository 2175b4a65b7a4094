// When a play counts, when a listen is scrobbled, when the position is saved and where a track
// resumes, as pure functions of their inputs.

/** Seconds of playback after which a play counts; `setting` is `listen_threshold`. */
export function listenThreshold(duration: number, setting: string | undefined): number {
	if (!(duration > 0)) return 60;
	const p = Number(setting);
	if (p > 0 && p < 100) return (duration * p) / 100;
	return Math.min(60, duration / 2);
}

/** Seconds after which a listen is scrobbled; null for a track of 30 s or less (or unknown). */
export function scrobbleThreshold(duration: number): number | null {
	return duration > 30 ? Math.min(240, duration / 2) : null;
}

/** True when the position moved at least 5 s from the last saved one, either way (a seek back too). */
export const shouldSave = (position: number, lastSaved: number): boolean => Math.abs(position - lastSaved) >= 5;

/** The listen's start in Unix seconds: the start of the track, else now less the position. */
export function listenedAt(listenStart: number, nowSeconds: number, position: number): number {
	return listenStart > 0 ? listenStart : Math.floor(nowSeconds - position);
}

export interface RecentRow {
	path: string;
	last_position?: number | null;
	duration?: number | null;
}

/** The saved position of a recent row if above 5 s and, with a duration, over 5 s before its end; else 0. */
export function recentResume(row: Pick<RecentRow, 'last_position' | 'duration'>): number {
	const at = Number(row.last_position) || 0;
	const d = Number(row.duration) || 0;
	if (at <= 5) return 0;
	if (d > 0 && at >= d - 5) return 0;
	return at;
}

/** Paths without a recent row ask the episode's own position when they contain "podcasts". */
export const isEpisodePath = (path: string): boolean => path.includes('podcasts');

/** An episode's saved position if above 5 s; else 0. */
export function episodeResume(position: unknown): number {
	const at = typeof position === 'number' && Number.isFinite(position) ? position : 0;
	return at > 5 ? at : 0;
}

/** A DSD file, whose playback the native DSD switch changes. */
export const isDsdPath = (path: string | null | undefined): boolean => /\.(dsf|dff|dsd)$/i.test(path ?? '');
