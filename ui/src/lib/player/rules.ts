// The queue's and the player's rules as pure functions of their inputs.
import { shuffled } from '$lib/tracks/queue-items';
import type { QueueItem } from '$lib/tracks/queue-items';

export type RepeatMode = 'off' | 'one' | 'all';

export interface QueueOrder {
	currentIndex: number;
	tracks: readonly QueueItem[];
	repeatMode: RepeatMode;
}

/** The entries with positions 0…n−1, as every whole-list write sends them. */
export const renumbered = (tracks: readonly QueueItem[]): QueueItem[] => tracks.map((t, position) => ({ ...t, position }));

/** The index that follows the current one, −1 for none; `skip` leaves entries out (not under repeat one). */
export function nextIndex(state: QueueOrder, skip: (entry: QueueItem) => boolean = () => false): number {
	const n = state.tracks.length;
	if (n === 0) return -1;
	if (state.repeatMode === 'one') return state.currentIndex;
	let i = state.currentIndex;
	for (let tries = 0; tries < n; tries++) {
		i += 1;
		if (i >= n) {
			if (state.repeatMode !== 'all') return -1;
			i = 0;
		}
		if (!skip(state.tracks[i])) return i;
	}
	return -1;
}

/** The index before the current one; null with no entries. Ignores repeat one and skips nothing. */
export function previousIndex(state: QueueOrder): number | null {
	const n = state.tracks.length;
	if (n === 0) return null;
	const i = state.currentIndex - 1;
	if (i >= 0) return i;
	return state.repeatMode === 'all' ? n - 1 : 0;
}

export interface ShuffleResult {
	tracks: QueueItem[];
	currentIndex: number;
}

/** Shuffle on: a Fisher–Yates order with the current entry (if any) first; index 0. */
export function shuffleAround(tracks: readonly QueueItem[], currentIndex: number, random: () => number = Math.random): ShuffleResult {
	const out = shuffled(tracks, random);
	const current = tracks[currentIndex];
	if (current) {
		const at = out.indexOf(current);
		if (at > 0) [out[0], out[at]] = [out[at], out[0]];
	}
	return { tracks: renumbered(out), currentIndex: 0 };
}

/** Shuffle off: the saved order back, the current entry found in it by id (0 when absent). */
export function unshuffle(saved: readonly QueueItem[], current: QueueItem | undefined): ShuffleResult {
	const tracks = renumbered(saved);
	const at = current ? tracks.findIndex((t) => t.queueId === current.queueId) : -1;
	return { tracks, currentIndex: Math.max(0, at) };
}

/** A list to play around `path`: in order with its index, or shuffled with that entry first. */
export function buildContext(
	entries: readonly QueueItem[],
	path: string,
	isShuffled: boolean,
	random: () => number = Math.random
): ShuffleResult {
	if (!isShuffled) {
		return { tracks: renumbered(entries), currentIndex: Math.max(0, entries.findIndex((e) => e.path === path)) };
	}
	const at = entries.findIndex((e) => e.path === path);
	const others = entries.filter((_, i) => i !== at);
	const rest = shuffled(others, random);
	return { tracks: renumbered(at >= 0 ? [entries[at], ...rest] : rest), currentIndex: 0 };
}

/** Moves an entry; null when an index is out of range. The current index follows its entry. */
export function reorder(tracks: readonly QueueItem[], currentIndex: number, from: number, to: number): ShuffleResult | null {
	const n = tracks.length;
	if (from < 0 || from >= n || to < 0 || to >= n) return null;
	const out = [...tracks];
	const [moved] = out.splice(from, 1);
	out.splice(to, 0, moved);
	const current = tracks[currentIndex];
	return { tracks: renumbered(out), currentIndex: current ? out.indexOf(current) : currentIndex };
}

/** The entries without those `drop` matches; null when none matches. */
export function dropFrom(tracks: readonly QueueItem[], currentIndex: number, drop: (path: string) => boolean): ShuffleResult | null {
	if (!tracks.some((t) => drop(t.path))) return null;
	const current = tracks[currentIndex];
	const kept = tracks.filter((t) => !drop(t.path));
	return { tracks: renumbered(kept), currentIndex: current ? kept.indexOf(current) : -1 };
}

/** The position for an appended entry: past the largest one, so it never ties after removals. */
export const appendPosition = (tracks: readonly QueueItem[]): number =>
	tracks.reduce((max, t) => Math.max(max, t.position + 1), 0);

/** What follows the end of a file, in rule order. */
export type EndChoice = 'radio' | 'broken' | 'sleep' | 'episode' | 'replay' | 'next';

export interface EndFacts {
	radioActive: boolean;
	/** Ms since the file started playing; null when unknown. */
	sinceStart: number | null;
	/** The known duration in seconds (the record's, else the reported one); 0 when unknown. */
	duration: number;
	sleepAtEndOfTrack: boolean;
	episodeQueue: boolean;
	repeatMode: RepeatMode;
	entries: number;
}

/** Broken output: an end under 3 s after the start that also comes over 1.5 s before a known duration. */
export function outputBroken(sinceStart: number | null, duration: number): boolean {
	if (sinceStart === null || sinceStart >= 3000) return false;
	if (!(duration > 0)) return true;
	return sinceStart / 1000 < duration - 1.5;
}

export function endChoice(f: EndFacts): EndChoice {
	if (f.radioActive) return 'radio';
	if (outputBroken(f.sinceStart, f.duration)) return 'broken';
	if (f.sleepAtEndOfTrack) return 'sleep';
	if (f.episodeQueue) return 'episode';
	if (f.repeatMode === 'one' || (f.repeatMode === 'all' && f.entries === 1)) return 'replay';
	return 'next';
}

/** True when a reported position agrees with a pending seek, or the seek is over 5 s old. */
export function seekSettled(reported: number, target: number, secondsSince: number, speed: number): boolean {
	if (secondsSince > 5) return true;
	return reported >= target - 0.5 && reported <= target + secondsSince * speed + 1.5;
}

/** The entry index `track-advanced` promoted: first after the current one, else the first anywhere; −1. */
export function advancedIndex(tracks: readonly QueueItem[], currentIndex: number, path: string): number {
	for (let i = currentIndex + 1; i < tracks.length; i++) if (tracks[i].path === path) return i;
	return tracks.findIndex((t) => t.path === path);
}

/** Seconds of playing the shown position may run past a report whose position moved. */
export const SHOWN_AHEAD_S = 1.5;

/**
 * The highest position the shown one may reach: up to SHOWN_AHEAD_S of playing past the last
 * report when that report moved, the report itself when it did not (the backend stands still).
 */
export function shownLimit(reported: number, moving: boolean, secondsSince: number, speed: number): number {
	if (!moving) return reported;
	return reported + Math.min(Math.max(secondsSince, 0), SHOWN_AHEAD_S) * speed;
}
