// What a mix card shows of its draw: the mosaic's thumbnails, the artists line, the count and
// length, and the colours of its hue.
import type { Translate } from '$lib/i18n';
import { formatLongDuration, plural } from '$lib/i18n';

export type MixVariant = 'square' | 'horizontal' | 'decade';

/** The fields of a drawn track the card reads. */
export interface DrawnTrack {
	thumbnail_path?: string | null;
	artist?: string | null;
	artist_name?: string | null;
	duration?: number | null;
}

/** The first four distinct thumbnails of the draw, in draw order. */
export function drawThumbnails(tracks: readonly DrawnTrack[]): string[] {
	const seen: string[] = [];
	for (const track of tracks) {
		const path = track.thumbnail_path;
		if (path && !seen.includes(path)) seen.push(path);
		if (seen.length === 4) break;
	}
	return seen;
}

/**
 * The three artists with the most tracks in the draw (ties in order of first appearance),
 * joined by ", ", wrapped in `home.mix_artists_more` when there are more.
 */
export function drawArtists(tracks: readonly DrawnTrack[], t: Translate): string {
	const counts = new Map<string, number>();
	for (const track of tracks) {
		const name = (track.artist ?? track.artist_name ?? '').trim();
		if (name) counts.set(name, (counts.get(name) ?? 0) + 1);
	}
	const ranked = [...counts].sort((a, b) => b[1] - a[1]).map(([name]) => name);
	const shown = ranked.slice(0, 3).join(', ');
	return ranked.length > 3 ? t('home.mix_artists_more', { a: shown }) : shown;
}

/** "{n} titres · {d}" for the draw. */
export function drawMeta(tracks: readonly DrawnTrack[], t: Translate): string {
	const seconds = tracks.reduce((sum, track) => sum + (Number(track.duration) > 0 ? Number(track.duration) : 0), 0);
	return t(plural(tracks.length, 'home.mix_meta_one', 'home.mix_meta'), { n: tracks.length, d: formatLongDuration(seconds, t) });
}

/** The card's colours from its hue: an accent for texts and a gradient for an empty tile. */
export function mixColors(hue: number): { accent: string; gradient: string } {
	const h = ((hue % 360) + 360) % 360;
	return {
		accent: `oklch(0.66 0.15 ${h})`,
		gradient: `linear-gradient(135deg, oklch(0.58 0.14 ${h}), oklch(0.28 0.07 ${(h + 30) % 360}))`
	};
}
