// A track row that a tag save answered, applied to what the queue and the player keep of that
// file: the queue entry's title, artist and cover, the opened file's tags.
import type { OpenedFile } from '$lib/frame/open-files';
import { queueItemsFromRows, type QueueItem } from '$lib/tracks/queue-items';
import type { TrackRow } from '$lib/tracks/row';

/** The entry with the row's title, artist and cover, or the entry itself when nothing changes. */
export function entryAfterSave(entry: QueueItem, row: Partial<TrackRow>): QueueItem {
	if (!row.path || entry.path !== row.path) return entry;
	const made = queueItemsFromRows([row], entry.profilId)[0];
	const next = { ...entry, title: made.title, artist: made.artist, cover: made.cover ?? entry.cover };
	return next.title === entry.title && next.artist === entry.artist && next.cover === entry.cover ? entry : next;
}

/** The entries after the save, or null when none of them is that file. */
export function entriesAfterSave(entries: readonly QueueItem[], row: Partial<TrackRow>): QueueItem[] | null {
	let changed = false;
	const out = entries.map((e) => {
		const next = entryAfterSave(e, row);
		if (next !== e) changed = true;
		return next;
	});
	return changed ? out : null;
}

/** The row's tag record, read from its JSON text; null when it has none. */
function rowTags(row: Partial<TrackRow>): Record<string, unknown> | null {
	if (typeof row.tags !== 'string' || row.tags === '') return null;
	try {
		const parsed: unknown = JSON.parse(row.tags);
		return parsed && typeof parsed === 'object' && !Array.isArray(parsed) ? (parsed as Record<string, unknown>) : null;
	} catch {
		return null;
	}
}

/**
 * The opened file with the row's tags: the row's tag record when it has one (its pictures
 * excepted: the file keeps the ones it was opened with), else its title, artist, album and year.
 */
export function fileAfterSave(file: OpenedFile, row: Partial<TrackRow>): OpenedFile {
	if (!row.path || file.path !== row.path) return file;
	const record = rowTags(row);
	const fields: Record<string, unknown> = record
		? Object.fromEntries(Object.entries(record).filter(([key]) => key !== 'attached_images'))
		: { title: row.title ?? null, artist: row.artist ?? null, album: row.album ?? null, year: row.year ?? null };
	return { ...file, tags: { ...(file.tags ?? {}), ...fields } };
}
