// The rule every add-to-playlist action follows: which playlists are offered, and how tracks go in.
import { errorText, invoke } from '$lib/bridge';
import type { Translate } from '$lib/i18n/dictionary';
import { plural } from '$lib/i18n/text';
import type { PlaylistAddResult, PlaylistOffer, PlaylistTrackRef } from '$lib/library/hooks';
import type { Playlist } from '$lib/stores/playlists';
import { pathServerId } from '$lib/stores/servers';
import { safeColor, safeIcon } from './look';

/** The colour an offered playlist takes when it has none. */
export const OFFER_DEFAULT_COLOR = '#22c55e';

/** The source of a path: the account id of a "remote://<id>/…" path, else 0. */
export function pathSource(path: string | null | undefined): number {
	return pathServerId(path) ?? 0;
}

/** The source of what is added: one track's path source, else the library's server (0 when none). */
export function rowsSource(rows: readonly PlaylistTrackRef[], libraryServerId: number | null | undefined): number {
	return rows.length === 1 ? pathSource(rows[0].path) : (libraryServerId ?? 0);
}

/** The classic playlists of that source, as the menus show them. */
export function playlistsForSource(list: readonly Playlist[], source: number): PlaylistOffer[] {
	return list
		.filter((p) => !p.is_smart && (p.source_id ?? 0) === source)
		.map((p) => ({
			id: p.id,
			name: p.name,
			color: safeColor(p.color || OFFER_DEFAULT_COLOR, OFFER_DEFAULT_COLOR),
			icon: safeIcon(p.icon),
			track_count: p.track_count ?? 0
		}));
}

/** True for a library track id: a non-empty text not beginning with "path:". */
export const isLibraryTrackId = (id: unknown): id is string => typeof id === 'string' && id !== '' && !id.startsWith('path:');

/** The arguments of `add_track_to_playlist` for a row, or null when it has neither id nor path. */
export function addArgs(playlistId: number, row: PlaylistTrackRef): Record<string, unknown> | null {
	const args: Record<string, unknown> = { playlistId };
	if (row.path) args.path = row.path;
	if (isLibraryTrackId(row.id)) args.libraryTrackId = row.id;
	return 'path' in args || 'libraryTrackId' in args ? args : null;
}

/** The dictionary key of a failure the interface words itself, else null. */
export function playlistErrorKey(text: string): string | null {
	return text.includes('server_playlist_foreign_track') ? 'servers.playlist_foreign' : null;
}

export interface AddDeps {
	send?: (command: string, args: Record<string, unknown>) => Promise<unknown>;
	refresh?: () => unknown;
	/** Words a failure text (the foreign-track error reads its own text). */
	word?: (text: string) => string;
}

/** Sends the rows one call at a time; failures are skipped and counted; one refresh after. */
export async function addTracksToPlaylist(playlistId: number, rows: readonly PlaylistTrackRef[], deps: AddDeps = {}): Promise<PlaylistAddResult> {
	const send = deps.send ?? ((c, a) => invoke(c, a));
	const result: PlaylistAddResult = { added: 0, failed: 0, error: null };
	for (const row of rows) {
		const args = addArgs(playlistId, row);
		if (!args) {
			result.failed++;
			continue;
		}
		try {
			await send('add_track_to_playlist', args);
			result.added++;
		} catch (e) {
			result.failed++;
			const text = errorText(e);
			result.error = deps.word ? deps.word(text) : text;
		}
	}
	try {
		await deps.refresh?.();
	} catch (e) {
		console.error('[playlists] rechargement :', e);
	}
	return result;
}

/** The toast text of an add: one row "added to {name}", several the count of those added. */
export function addedMessage(rows: number, added: number, name: string, tr: Translate): string {
	if (rows === 1) return tr('notify.added_to', { name });
	return tr(plural(added, 'notify.added_to_one', 'notify.added_to_n'), { n: String(added), name });
}
