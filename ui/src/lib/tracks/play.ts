// The playing operations every list shares, through the playback port.
import { get } from 'svelte/store';
import { invoke } from '$lib/bridge';
import { plural } from '$lib/i18n/text';
import { playback } from '$lib/library/playback';
import { t } from '$lib/stores/locale';
import { selectedProfilId } from '$lib/stores/profiles';
import { toasts } from '$lib/stores/toasts';
import { queueItemsFromRows, randomSample, shuffled, singleQueueItem } from './queue-items';
import type { TrackRow } from './row';

type Row = Partial<TrackRow> & { path?: string | null };

const profil = () => {
	try {
		return selectedProfilId();
	} catch {
		return 1;
	}
};

const items = (rows: readonly Row[]) => queueItemsFromRows(rows, profil());
const tr = (key: string, n?: number) => get(t)(key, n === undefined ? undefined : { n: String(n) });
const success = (title: string, message: string) => toasts.push({ type: 'success', title, message });

function logged(what: string) {
	return (e: unknown) => console.error(`[lecture] ${what} :`, e);
}

/** Plays `row` with `context` as its list. */
export function playRow(row: Row, context: readonly Row[]): Promise<unknown> {
	if (!row.path) return Promise.resolve();
	return playback().playFromList(row.path, items(context.length > 0 ? context : [row])).catch(logged('play_file'));
}

/** Loads `row` with its list without playing. */
export function primeRow(row: Row, context: readonly Row[]): Promise<unknown> {
	if (!row.path) return Promise.resolve();
	return playback().selectFromList(row.path, items(context.length > 0 ? context : [row])).catch(logged('select'));
}

const single = (row: Row) => singleQueueItem(row, profil(), get(t)('common.unknown_title'), get(t)('common.unknown_artist'));

export async function playRowNext(row: Row): Promise<void> {
	const item = single(row);
	if (!item) return;
	try {
		await playback().playNext(item);
		success(tr('notify.added_next'), tr('notify.track_next'));
	} catch (e) {
		logged('playNext')(e);
	}
}

export async function enqueueRow(row: Row): Promise<void> {
	const item = single(row);
	if (!item) return;
	try {
		await playback().enqueue(item);
		success(tr('notify.queued'), tr('notify.track_queued'));
	} catch (e) {
		logged('enqueue')(e);
	}
}

/** Plays the rows as the new queue, shuffled on request; errors are only logged. */
export function playList(rows: readonly Row[], shuffle = false): Promise<unknown> {
	const list = items(shuffle ? shuffled(rows) : rows);
	if (list.length === 0) return Promise.resolve();
	return playback().playEntries(list).catch(logged('liste'));
}

/** Appends every row; the toast counts them. */
export async function enqueueRows(rows: readonly Row[]): Promise<number> {
	let n = 0;
	for (const item of items(rows)) {
		try {
			await playback().enqueue(item);
			n++;
		} catch (e) {
			logged('enqueue')(e);
		}
	}
	if (n > 0) success(tr('notify.queued'), tr(plural(n, 'notify.queued_one', 'notify.queued_n'), n));
	return n;
}

async function rowsOf(command: string, args: Record<string, unknown>): Promise<Row[] | null> {
	try {
		const rows = await invoke(command, args);
		return Array.isArray(rows) ? (rows as Row[]) : [];
	} catch (e) {
		logged(command)(e);
		return null;
	}
}

export interface Collection {
	command: string;
	args: Record<string, unknown>;
	/** The playing toast of an album. */
	albumToast?: boolean;
}

export const albumCollection = (libraryId: number, albumId: string): Collection => ({
	command: 'get_tracks_by_album',
	args: { libraryId, libraryAlbumId: albumId },
	albumToast: true
});
export const artistCollection = (libraryId: number, artistId: string): Collection => ({
	command: 'get_tracks_by_artist',
	args: { libraryId, artistId }
});
export const composerCollection = (libraryId: number, name: string): Collection => ({
	command: 'get_tracks_by_composer',
	args: { libraryId, name }
});
export const genreCollection = (libraryId: number, genre: string): Collection => ({
	command: 'get_tracks_by_genre',
	args: { libraryId, genre }
});

export type MixChoice = { kind: 'decennie'; decennie: number } | { kind: 'annee'; annee: number } | { kind: 'hasard' };

export const mixCollection = (libraryId: number, mix: MixChoice): Collection => ({
	command: 'get_mix_tracks',
	args: { libraryId, ...mix, limit: 100 }
});

/** Plays a collection's tracks as the queue. */
export async function playCollection(c: Collection, shuffle = false): Promise<void> {
	const rows = await rowsOf(c.command, c.args);
	if (!rows || rows.length === 0) return;
	await playList(rows, shuffle);
	if (c.albumToast) {
		const n = items(rows).length;
		success(tr('notify.album_playing'), tr(plural(n, 'notify.queue_loaded_one', 'notify.queue_loaded_n'), n));
	}
}

/** Appends a collection's tracks to the queue. */
export async function enqueueCollection(c: Collection): Promise<void> {
	const rows = await rowsOf(c.command, c.args);
	if (rows && rows.length > 0) await enqueueRows(rows);
}

export { randomSample };
