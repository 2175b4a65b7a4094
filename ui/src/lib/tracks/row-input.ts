// What a compact row or a card of tracks does with the pointer and the keys: a click plays or
// primes its track (in selection mode it toggles it, Shift takes the range), Enter does what a
// double-click does, and the "…" button opens the row's menu below it.
import { get } from 'svelte/store';
import { selectionStore } from '$lib/stores/selection';
import { settingIsOn, settingsStore } from '$lib/stores/settings';
import { playRow, primeRow } from './play';
import type { TrackRow } from './row';

export function clickRow(event: MouseEvent, row: TrackRow, context: TrackRow[]): void {
	if (event.detail > 1) return;
	if (get(selectionStore).active) {
		if (event.shiftKey) selectionStore.selectRange(row);
		else selectionStore.toggle(row);
		return;
	}
	if (settingIsOn(get(settingsStore), 'single_click_play')) void playRow(row, context);
	else void primeRow(row, context);
}

export function enterRow(event: KeyboardEvent, row: TrackRow, context: TrackRow[]): void {
	if (event.key !== 'Enter' || event.target !== event.currentTarget) return;
	event.preventDefault();
	if (!get(selectionStore).active) void playRow(row, context);
	else if (event.shiftKey) selectionStore.selectRange(row);
	else selectionStore.toggle(row);
}

/** Where the menu of the row whose "…" button was clicked opens: below the button, 250 px to its left. */
export function menuBelow(event: MouseEvent): { x: number; y: number } {
	const r = (event.currentTarget as HTMLElement).getBoundingClientRect();
	return { x: r.right - 250, y: r.bottom };
}
