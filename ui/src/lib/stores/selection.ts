// The multi-selection of track rows, with whole groups (an album, an artist, …) added at once.
import { derived, get, writable } from 'svelte/store';
import { invoke } from '$lib/bridge';
import type { TrackRow } from '$lib/tracks/row';
import { liked, pathOnlyRow, type TrackRecord } from './liked';
import { profilSelector } from './profiles';
import { sourceFilter } from './source-filter';

export interface SelectionState {
	active: boolean;
	/** Selected rows by id, in selection order. */
	tracks: Map<string, TrackRow>;
	/** For each selected group key, the ids the group added. */
	groupes: Map<string, string[]>;
	ancre: string | null;
}

export type GroupKind = 'album' | 'artist' | 'genre' | 'folder' | 'path' | 'playlist';

/** The key of a group: kind, library id and item id joined by colons. */
export const groupKey = (kind: GroupKind, libraryId: number | string, itemId: number | string) => `${kind}:${libraryId}:${itemId}`;

/** The command and arguments that list a group's rows. */
export function groupCommand(kind: GroupKind, libraryId: number, itemId: string | number): [string, Record<string, unknown>] {
	switch (kind) {
		case 'album':
			return ['get_tracks_by_album', { libraryId, libraryAlbumId: String(itemId) }];
		case 'artist':
			return ['get_tracks_by_artist', { libraryId, artistId: String(itemId) }];
		case 'genre':
			return ['get_tracks_by_genre', { libraryId, genre: String(itemId) }];
		case 'folder':
			return ['get_tracks_by_dir', { libraryId, dirId: String(itemId) }];
		case 'path':
			return ['get_tracks_under_path', { libraryId, path: String(itemId) }];
		case 'playlist':
			return ['get_playlist_tracks_view', { playlistId: Number(itemId) }];
	}
}

/** The whole-list groups of the playlists page: the liked tracks and the recent ones. */
export type ListGroup = 'liked' | 'recent';

const asRows = (rows: unknown): TrackRow[] => (Array.isArray(rows) ? (rows as TrackRow[]).map((r) => ({ ...r, id: String(r.id) })) : []);

/** The library's rows of `records`' distinct paths in order; a path it does not know gets a row of its own. */
async function rowsOfRecords(records: readonly TrackRecord[]): Promise<TrackRow[]> {
	const byPath = new Map<string, TrackRecord>();
	for (const r of records) if (r.path && !byPath.has(r.path)) byPath.set(r.path, r);
	const paths = [...byPath.keys()];
	if (paths.length === 0) return [];
	const views = new Map(asRows(await invoke('get_tracks_view_by_paths', { paths })).map((r) => [r.path, r]));
	return paths.map((p) => views.get(p) ?? pathOnlyRow(byPath.get(p)!));
}

/** Lists the rows of a whole-list group. */
export async function listGroupRows(group: ListGroup): Promise<TrackRow[]> {
	if (group === 'liked') return rowsOfRecords([...get(liked).paths].map((path) => ({ path })));
	const profilId = get(profilSelector).profilSelected?.id ?? 0;
	const recent = await invoke<TrackRecord[] | null>('get_recent_files', { profilId, sourceId: get(sourceFilter) });
	return rowsOfRecords(Array.isArray(recent) ? recent : []);
}

const empty = (active: boolean): SelectionState => ({ active, tracks: new Map(), groupes: new Map(), ancre: null });

function createSelectionStore() {
	const state = writable<SelectionState>(empty(false));
	let order: string[] = [];
	let visible = new Map<string, TrackRow>();
	const { subscribe } = derived(state, (s) => ({ ...s, count: s.tracks.size, ids: [...s.tracks.keys()] }));

	const change = (fn: (s: SelectionState) => void) =>
		state.update((s) => {
			const next = { ...s, tracks: new Map(s.tracks), groupes: new Map(s.groupes) };
			fn(next);
			return next;
		});

	function toggle(row: TrackRow) {
		change((s) => {
			if (s.tracks.has(row.id)) s.tracks.delete(row.id);
			else s.tracks.set(row.id, row);
			s.ancre = row.id;
		});
	}

	return {
		subscribe,
		start: () => state.set(empty(true)),
		stop: () => state.set(empty(false)),
		/** The visible rows in display order (each table registers its rows). */
		setOrder(rows: readonly TrackRow[]) {
			order = rows.map((r) => r.id);
			visible = new Map(rows.map((r) => [r.id, r]));
		},
		toggle,
		/** Adds the rows from the anchor to `row` in display order; without an anchor toggles `row`. */
		selectRange(row: TrackRow) {
			const s = get(state);
			const from = s.ancre === null ? -1 : order.indexOf(s.ancre);
			const to = order.indexOf(row.id);
			if (from < 0 || to < 0) return toggle(row);
			const [a, b] = from <= to ? [from, to] : [to, from];
			change((n) => {
				for (const id of order.slice(a, b + 1)) if (!n.tracks.has(id)) n.tracks.set(id, visible.get(id) ?? row);
				n.ancre = row.id;
			});
		},
		/** A selected group removes exactly what it added; else its rows not yet selected are added. */
		toggleGroup(key: string, rows: readonly TrackRow[]) {
			change((s) => {
				const added = s.groupes.get(key);
				if (added) {
					for (const id of added) s.tracks.delete(id);
					s.groupes.delete(key);
					return;
				}
				const ids: string[] = [];
				for (const r of rows) {
					if (s.tracks.has(r.id)) continue;
					s.tracks.set(r.id, r);
					ids.push(r.id);
				}
				s.groupes.set(key, ids);
			});
		},
		/** Lists a group's rows through its command, then toggles it; a failure is logged and changes nothing. */
		async toggleGroupOf(kind: GroupKind, libraryId: number, itemId: string | number): Promise<void> {
			const key = groupKey(kind, libraryId, itemId);
			if (get(state).groupes.has(key)) return this.toggleGroup(key, []);
			const [command, args] = groupCommand(kind, libraryId, itemId);
			try {
				this.toggleGroup(key, asRows(await invoke(command, args)));
			} catch (e) {
				console.error('[selection] groupe :', e);
			}
		},
		/** Lists a whole-list group ("liked", "recent"), then toggles it; a failure is logged and changes nothing. */
		async toggleListGroup(group: ListGroup): Promise<void> {
			if (get(state).groupes.has(group)) return this.toggleGroup(group, []);
			try {
				this.toggleGroup(group, await listGroupRows(group));
			} catch (e) {
				console.error('[selection] groupe :', e);
			}
		},
		has: (id: string) => get(state).tracks.has(id),
		hasGroup: (key: string) => get(state).groupes.has(key),
		selectAllVisible() {
			change((s) => {
				for (const id of order) if (!s.tracks.has(id)) s.tracks.set(id, visible.get(id)!);
			});
		},
		selectAll(rows: readonly TrackRow[]) {
			change((s) => {
				for (const r of rows) if (!s.tracks.has(r.id)) s.tracks.set(r.id, r);
			});
		},
		deselectAll: () => state.update((s) => ({ ...empty(s.active) })),
		getSelectedTracks: (): TrackRow[] => [...get(state).tracks.values()],
		/** Every selected row when the mode is on and `row` is one of them, else `row` alone. */
		targetsFor(id: string, row: TrackRow): TrackRow[] {
			const s = get(state);
			return s.active && s.tracks.has(id) ? [...s.tracks.values()] : [row];
		}
	};
}

export const selectionStore = createSelectionStore();
export type SelectionStore = ReturnType<typeof createSelectionStore>;
