// The sidebar's pins section without its component: which parts show, where the pinned-section
// menu opens, and which pins the playing track belongs to.
import type { LibraryPin, PinKind } from '$lib/stores/pins';
import type { TrackLocation } from '$lib/library/track-locations';
import type { Viewport } from './placement';

export interface PinsShown {
	albums: boolean;
	artists: boolean;
}

/** The pins of one kind, in the store's order. */
export const pinsOf = (pins: readonly LibraryPin[], kind: PinKind): LibraryPin[] => pins.filter((p) => p.kind === kind);

/** The hint card: not collapsed, not dismissed, a kind shown, and no pin of a shown kind. */
export function hintShown(pins: readonly LibraryPin[], shown: PinsShown, collapsed: boolean, dismissed: boolean): boolean {
	if (collapsed || dismissed || (!shown.albums && !shown.artists)) return false;
	return !pins.some((p) => (p.kind === 'album' ? shown.albums : shown.artists));
}

export const PINNED_MENU_WIDTH = 248;
const MARGIN = 8;
const ROOM_BELOW = 210;

export type PinnedMenuPlace = { left: number; top: number; bottom?: undefined } | { left: number; bottom: number; top?: undefined };

/**
 * Below the button, its right edge on the button's, kept 8 px inside the window; above the
 * button when fewer than 210 px remain below it.
 */
export function pinnedMenuPlace(anchor: { top: number; bottom: number; right: number }, view: Viewport): PinnedMenuPlace {
	const left = Math.max(MARGIN, Math.min(anchor.right - PINNED_MENU_WIDTH, view.width - MARGIN - PINNED_MENU_WIDTH));
	if (view.height - anchor.bottom < ROOM_BELOW) return { left, bottom: Math.max(MARGIN, view.height - anchor.top + 4) };
	return { left, top: Math.max(MARGIN, anchor.bottom + 4) };
}

export interface PlayingPins {
	album: string | null;
	artist: string | null;
}

/** The album and artist of the playing track, counted only in the selected library. */
export function playingPins(location: TrackLocation | null, libraryId: number | null): PlayingPins {
	if (!location || libraryId === null || location.library_id !== libraryId) return { album: null, artist: null };
	return { album: location.library_album_id ?? null, artist: location.artist_id ?? null };
}
