// The track colour: the hue and strength of the current track's cover, which tints the player
// bar and the compact players through "--lh" and "--ls".
import { derived, writable, type Readable } from 'svelte/store';
import { displayUrl } from '$lib/bridge';
import type { OpenedFile } from '$lib/frame/open-files';
import { coverUrl } from '$lib/covers/thumbnails';
import { coverTint, type Tint } from '$lib/covers/tint';
import { player } from '$lib/stores/player';
import { firstPicture, queueState } from '$lib/stores/queue';

export const EMPTY_COVER = '/images/no-cd.png';

/** The cover the players show: the file's first attached picture, else the empty cover. */
export const fileCover = (file: OpenedFile | null | undefined): string => displayUrl(file ? firstPicture(file) : null) ?? EMPTY_COVER;

/**
 * The picture the colour comes from: the queue entry's cover unless it is the empty cover or
 * inline data, else the file's first picture when that is inline data; none without a track.
 */
export function colourSource(loaded: boolean, entryCover: string | null | undefined, picture: string | null | undefined): string | null {
	if (!loaded) return null;
	if (entryCover && entryCover !== EMPTY_COVER && !entryCover.startsWith('data:')) return entryCover;
	if (picture && picture.startsWith('data:')) return picture;
	return null;
}

/** The tint of a source: a cover path through its 1x thumbnail. */
async function sourceTint(source: string): Promise<Tint | null> {
	const url = await coverUrl(source, '1x');
	return url ? coverTint(url) : null;
}

/** Follows `source` into a colour; a late answer for an older source is dropped. */
export function createTrackColour(source: Readable<string | null>, tintOf: (source: string) => Promise<Tint | null> = sourceTint) {
	const colour = writable<Tint>({ h: 150, s: 0 });
	let lastHue = 150;
	let current: string | null | undefined;
	const stop = source.subscribe((s) => {
		if (s === current) return;
		current = s;
		if (!s) return colour.set({ h: lastHue, s: 0 });
		tintOf(s)
			.catch(() => null)
			.then((tint) => {
				if (current !== s) return;
				if (tint) lastHue = tint.h;
				colour.set({ h: lastHue, s: tint?.s ?? 0 });
			});
	});
	return { subscribe: colour.subscribe, stop };
}

/** The colour source of what plays now. */
export const currentColourSource: Readable<string | null> = derived([player, queueState], ([p, q]) => {
	const entry = q.tracks[q.currentIndex];
	const loaded = !!p.pathFile;
	return colourSource(loaded, entry?.cover, p.audioFile ? firstPicture(p.audioFile) : null);
});

let shared: ReturnType<typeof createTrackColour> | null = null;

/** `couleurMorceau`, started on first use. */
export const couleurMorceau: Readable<Tint> = {
	subscribe(run) {
		shared ??= createTrackColour(currentColourSource);
		return shared.subscribe(run);
	}
};

/** The custom properties of a colour. */
export const trackColourVars = (c: Tint): string => `--lh: ${c.h}; --ls: ${c.s};`;
