// Queue entries made from track rows.
import { get } from 'svelte/store';
import type { TrackRow } from './row';
import { savedViews, withSavedView } from './saved-views';

export interface QueueItem {
	queueId: string;
	profilId: number;
	path: string;
	title: string;
	artist: string | null;
	duration: number | null;
	cover: string | null;
	position: number;
}

type Row = Partial<TrackRow> & { path?: string | null };

const nonEmpty = (...vs: unknown[]): string | null => {
	for (const v of vs) if (typeof v === 'string' && v !== '') return v;
	return null;
};

/** Queue items for every row with a path, positioned by their index in the list. */
export function queueItemsFromRows(rows: readonly Row[], profilId: number | null): QueueItem[] {
	const out: QueueItem[] = [];
	// A list read before a tag save plays with the saved values.
	const views = get(savedViews);
	for (const given of rows) {
		const r = withSavedView(given, views);
		if (!r.path) continue;
		out.push({
			queueId: crypto.randomUUID(),
			profilId: profilId ?? 1,
			path: r.path,
			title: nonEmpty(r.title, r.name, r.filename) ?? 'Inconnu',
			artist: nonEmpty(r.artist, r.artist_name),
			duration: typeof r.duration === 'number' ? r.duration : null,
			cover: nonEmpty(r.cover, r.thumbnail_path),
			position: out.length
		});
	}
	return out;
}

/** The single entry of the row menu; `unknownTitle` and `unknownArtist` are the localised words. */
export function singleQueueItem(given: Row, profilId: number | null, unknownTitle: string, unknownArtist: string): QueueItem | null {
	const row = withSavedView(given, get(savedViews));
	if (!row.path) return null;
	return {
		queueId: crypto.randomUUID(),
		profilId: profilId ?? 1,
		path: row.path,
		title: nonEmpty(row.title, row.name, row.filename) ?? unknownTitle,
		artist: nonEmpty(row.artist, row.artist_name) ?? unknownArtist,
		duration: typeof row.duration === 'number' ? row.duration : 0,
		cover: nonEmpty(row.cover, row.thumbnail_path) ?? '/images/no-cd.png',
		position: 0
	};
}

/** A uniform random permutation (Fisher–Yates). */
export function shuffled<T>(items: readonly T[], random: () => number = Math.random): T[] {
	const out = [...items];
	for (let i = out.length - 1; i > 0; i--) {
		const j = Math.floor(random() * (i + 1));
		[out[i], out[j]] = [out[j], out[i]];
	}
	return out;
}

/** The first `n` of a partial Fisher–Yates shuffle. */
export function randomSample<T>(items: readonly T[], n: number, random: () => number = Math.random): T[] {
	const out = [...items];
	const k = Math.min(n, out.length);
	for (let i = 0; i < k; i++) {
		const j = i + Math.floor(random() * (out.length - i));
		[out[i], out[j]] = [out[j], out[i]];
	}
	return out.slice(0, k);
}
