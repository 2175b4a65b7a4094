// The queue panel's state and rules: whether it is open, which entries are upcoming, how many
// of them are shown, and the absolute indexes a drag in the upcoming list reorders.
import { writable } from 'svelte/store';
import type { PlayerStatus } from '$lib/stores/player';
import type { QueueState } from '$lib/stores/queue';

function createQueuePanelOpened() {
	const { subscribe, set, update } = writable(false);
	return {
		subscribe,
		open: () => set(true),
		close: () => set(false),
		toggle: () => update((v) => !v)
	};
}

/** The queue panel is open; false at start. */
export const queuePanelOpened = createQueuePanelOpened();

/** Upcoming rows shown at first, and the rows each "show more" adds. */
export const PAGE = 150;
/** The panel stays mounted this long after closing, for its slide-out. */
export const CLOSE_MS = 450;

/** The entries after the current one; every entry without one. */
export const upcomingOf = (q: QueueState) => (q.currentIndex >= 0 ? q.tracks.slice(q.currentIndex + 1) : q.tracks);

/** The queue index of the upcoming row at `row` (0-based). */
export const absoluteIndex = (row: number, currentIndex: number): number => row + (currentIndex >= 0 ? currentIndex + 1 : 0);

/** What the "show more" button adds: up to a page of the rows not shown. */
export const moreCount = (total: number, shown: number): number => Math.max(0, Math.min(PAGE, total - shown));

/** The status pill's text key for `status`. */
export const STATUS_KEYS: Record<PlayerStatus, string> = {
	playing: 'queue_panel.status_playing',
	paused: 'home.paused',
	ended: 'queue_panel.status_ended',
	idle: 'player.inactive',
	ready: 'queue_panel.status_ready'
};

/** A row's fade-in delay, s: 0.04 apart, at most 0.4. */
export const rowDelay = (row: number): number => Math.min(0.4, row * 0.04);
