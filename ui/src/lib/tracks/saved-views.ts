// The rows a tag save has just rewritten, by path. Lists that still hold a row as they read it
// show the saved values over it until they load their rows again; the stores that keep their
// own copy of a track (queue, player) are handed each saved row once.
import { writable, type Readable } from 'svelte/store';
import { clearTagCache } from './tag-cache';
import type { TrackRow } from './row';

/** The fields of a row that a tag save can change. */
export const SAVED_FIELDS = [
	'title',
	'title_normalized',
	'artist',
	'artist_id',
	'library_artist_id',
	'album',
	'album_id',
	'album_artist',
	'year',
	'genre',
	'track_number',
	'disc_number',
	'tags',
	'extra_tags',
	'thumbnail_path',
	'size',
	'file_size'
] as const;

/** At most this many saved rows are kept (the oldest go first). */
export const SAVED_VIEWS_MAX = 500;

export type SavedViews = ReadonlyMap<string, Partial<TrackRow>>;

/** The saved fields of a row; a field the row does not carry is left out. */
export function savedFields(view: Partial<TrackRow>): Partial<TrackRow> {
	const out: Record<string, unknown> = {};
	for (const key of SAVED_FIELDS) if (key in view) out[key] = view[key];
	return out as Partial<TrackRow>;
}

/** `row` with the saved values of its path, or `row` itself when none is saved. */
export function withSavedView<T extends { path?: string | null }>(row: T, views: SavedViews): T {
	const saved = row.path ? views.get(row.path) : undefined;
	return saved ? { ...row, ...saved } : row;
}

/** The rows with their saved values; the same array when none of them has any. */
export function withSavedViews<T extends { path?: string | null }>(rows: readonly T[], views: SavedViews): readonly T[] {
	if (views.size === 0) return rows;
	let out: T[] | null = null;
	rows.forEach((row, i) => {
		const shown = withSavedView(row, views);
		if (shown === row) return;
		out ??= rows.slice();
		out[i] = shown;
	});
	return out ?? rows;
}

type Listener = (view: TrackRow) => void;

export function createSavedViews() {
	const store = writable<SavedViews>(new Map());
	let views = new Map<string, Partial<TrackRow>>();
	const listeners = new Set<Listener>();

	return {
		subscribe: store.subscribe as Readable<SavedViews>['subscribe'],

		/** A row as a tag save answered it: shown over every row of its path, handed to the listeners. */
		publish(view: unknown): void {
			if (!view || typeof view !== 'object') return;
			const row = view as TrackRow;
			if (typeof row.path !== 'string' || row.path === '') return;
			const next = new Map(views);
			next.delete(row.path);
			next.set(row.path, savedFields(row));
			while (next.size > SAVED_VIEWS_MAX) next.delete(next.keys().next().value as string);
			views = next;
			// The row's tag record changed: the columns read it again.
			clearTagCache();
			store.set(views);
			for (const listener of [...listeners]) {
				try {
					listener(row);
				} catch (e) {
					console.error('[tags] vue enregistrée :', e);
				}
			}
		},

		/** Drops every saved row: the lists shown from now on read their rows fresh. */
		forget(): void {
			if (views.size === 0) return;
			views = new Map();
			store.set(views);
		},

		/** Calls `listener` with each row published from now on; the result stops it. */
		listen(listener: Listener): () => void {
			listeners.add(listener);
			return () => void listeners.delete(listener);
		}
	};
}

export const savedViews = createSavedViews();

/** A search result of a saved track with its saved title and artist; any other result as it is. */
export function withSavedResult<T extends { result_type?: string; path?: string | null; title: string; subtitle?: string | null }>(
	result: T,
	views: SavedViews
): T {
	const saved = result.result_type === 'track' && result.path ? views.get(result.path) : undefined;
	if (!saved) return result;
	const title = typeof saved.title === 'string' && saved.title !== '' ? saved.title : result.title;
	const subtitle = 'artist' in saved ? (saved.artist ?? null) : (result.subtitle ?? null);
	return { ...result, title, subtitle };
}
