// The artist check's state and the pure rules the report reads; the store that drives a check
// lives in artist-check.ts, so the report dialog can read this without importing its opener.
import { writable } from 'svelte/store';
import { plural } from '$lib/i18n/text';

export type Decision = 'split' | 'whole' | 'unknown';

export interface LiveEntry {
	name: string;
	decision: Decision;
	parts: string[];
}

export interface ArtistCheckState {
	running: boolean;
	done: number;
	total: number;
	current: string;
	live: LiveEntry[];
	/** Lower-cased name → image path. */
	images: Record<string, string>;
	startedAt: number;
	runId: number | null;
	error: string | null;
}

export interface ProgressPayload {
	done?: number;
	total?: number;
	name?: string;
	decision?: Decision | null;
	parts?: string[] | null;
	images?: Record<string, string> | null;
}

export interface DonePayload {
	run_id?: number | null;
	error?: string | null;
}

export const freshState = (running: boolean, now = Date.now()): ArtistCheckState => ({
	running,
	done: 0,
	total: 0,
	current: '',
	live: [],
	images: {},
	startedAt: now,
	runId: null,
	error: null
});

/** The state after one progress event. */
export function applyProgress(state: ArtistCheckState, p: ProgressPayload): ArtistCheckState {
	const next: ArtistCheckState = { ...state, running: true, done: p.done ?? state.done, total: p.total ?? state.total };
	if (!p.decision) next.current = p.name ?? '';
	else next.live = [...state.live, { name: p.name ?? '', decision: p.decision, parts: Array.isArray(p.parts) ? p.parts : [] }];
	if (p.images && Object.keys(p.images).length > 0) next.images = { ...state.images, ...p.images };
	return next;
}

/** Progress in percent, capped at 100; 0 while the total is unknown. */
export const progressPercent = (done: number, total: number) => (total > 0 ? Math.min(100, (done / total) * 100) : 0);

/** The remaining-time text, or null while it is not known (fewer than 3 names done, or none left). */
export function etaText(state: Pick<ArtistCheckState, 'running' | 'done' | 'total' | 'startedAt'>, now: number, tr: (key: string, v?: Record<string, string | number>) => string): string | null {
	if (!state.running || state.done < 3 || state.total <= state.done) return null;
	const seconds = ((now - state.startedAt) / 1000 / state.done) * (state.total - state.done);
	if (seconds < 60) return tr('artist_split.eta_less');
	const minutes = Math.ceil(seconds / 60);
	return tr(plural(minutes, 'artist_split.eta_min_one', 'artist_split.eta_min'), { n: minutes });
}

/** A name of exactly 30 characters may have been cut by an ID3v1 tag. */
export const mayBeTruncated = (name: string) => [...name].length === 30;

/** The newest 40 live entries that are not kept whole, newest first. */
export const liveShown = (live: readonly LiveEntry[]) =>
	live
		.filter((e) => e.decision !== 'whole')
		.slice(-40)
		.reverse();

/** The one state of the artist check, written by the store in artist-check.ts. */
export const artistCheckState = writable<ArtistCheckState>(freshState(false));
