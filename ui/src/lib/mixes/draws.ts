// The day's draws of the mixes: one pending list of tracks per library, mix and local date,
// kept for the rest of the day; a new draw forgets them and raises `generationMix` so that
// the visible cards draw again.
import { writable } from 'svelte/store';
import { errorText, invoke } from '$lib/bridge';
import type { Translate } from '$lib/i18n';
import type { TrackRow } from '$lib/tracks/row';
import { localDateText, mixNow } from './clock';
import { isUserMix, type MixDescription, type MixSource } from './describe';

export { setMixClock } from './clock';

export type Track = TrackRow;

/** The tracks a mix plays. */
export const MIX_SIZE = 50;

interface Draw {
	libraryId: number;
	key: string;
	date: string;
	tracks: Promise<Track[]>;
}

const draws = new Map<string, Draw>();

/** Rises whenever draws are discarded. */
export const generationMix = writable(0);

const raise = () => generationMix.update((n) => n + 1);

/** Today's local date text, the day part of the draw cache keys. */
export function todayKey(): string {
	return localDateText(mixNow());
}

async function fetchDraw(libraryId: number, source: MixSource): Promise<Track[]> {
	try {
		const rows = isUserMix(source)
			? await invoke<Track[] | null>('get_playlist_tracks_view', { playlistId: source.playlistId })
			: await invoke<Track[] | null>('get_mix_tracks', { libraryId, ...source, limit: MIX_SIZE });
		return Array.isArray(rows) ? rows : [];
	} catch (e) {
		console.warn('[mix] tirage :', errorText(e));
		return [];
	}
}

/** Today's draw of `mix` in the library, drawn on the first lookup; a failed draw is empty. */
export function drawMix(libraryId: number, mix: MixDescription): Promise<Track[]> {
	const date = todayKey();
	for (const [id, draw] of draws) if (draw.date !== date) draws.delete(id);
	const id = [libraryId, mix.key, date].join('|');
	let draw = draws.get(id);
	if (!draw) {
		draw = { libraryId, key: mix.key, date, tracks: fetchDraw(libraryId, mix.source) };
		draws.set(id, draw);
	}
	return draw.tracks;
}

function forget(drop: (draw: Draw) => boolean): void {
	for (const [id, draw] of draws) if (drop(draw)) draws.delete(id);
	raise();
}

/** A new draw of one mix: its draws of every library and every day are forgotten. */
export function forgetMixDraws(key: string): void {
	forget((draw) => draw.key === key);
}

/** New draws for all: every draw of the library is forgotten. */
export function forgetLibraryDraws(libraryId: number): void {
	forget((draw) => draw.libraryId === libraryId);
}

/** The name of a mix kept as a playlist: the mix name and today's day and short month. */
export function keepName(name: string, t: Translate, locale: string, now: Date = mixNow()): string {
	const date = new Intl.DateTimeFormat(locale, { day: 'numeric', month: 'short' }).format(now);
	return t('mix_view.keep_name', { name, date });
}
