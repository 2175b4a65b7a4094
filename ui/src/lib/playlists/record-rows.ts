// The rows of a list of path records (liked tracks, played files), in their order: the
// library's track view of each path, else a row built from its record.
import { invoke } from '$lib/bridge';
import { pathOnlyRow, type TrackRecord } from '$lib/stores/liked';
import type { TrackRow } from '$lib/tracks/row';
import { distinctPaths, rowsForPaths } from './track-view';

export async function rowsOfRecords(records: readonly TrackRecord[]): Promise<TrackRow[]> {
	const paths = distinctPaths(records);
	const views = paths.length > 0 ? await invoke<TrackRow[] | null>('get_tracks_view_by_paths', { paths }) : [];
	return rowsForPaths(paths, Array.isArray(views) ? views : [], records, pathOnlyRow);
}
