// What the home page plays: a played file with its album around it (else the list it was shown
// in), an album from its first track, a queue entry further on; and the history's removals.
import { get } from 'svelte/store';
import { errorText, invoke } from '$lib/bridge';
import { trackLocation } from '$lib/library/track-locations';
import { playerService } from '$lib/player/service';
import { recent } from '$lib/stores/liked';
import { t } from '$lib/stores/locale';
import { profilSelector } from '$lib/stores/profiles';
import { queueState } from '$lib/stores/queue';
import { toasts } from '$lib/stores/toasts';
import type { QueueItem } from '$lib/tracks/queue-items';
import { playList, playRow } from '$lib/tracks/play';
import type { TrackRow } from '$lib/tracks/row';
import { RESUME_MIN_SECONDS } from './continue';

type Row = Partial<TrackRow> & { path?: string | null };
/** A file to play: its path, and the fields its queue entry reads when present. */
export type PlayFile = { path: string };

const row = (file: PlayFile) => file as Row;
const rows = (files: readonly PlayFile[]) => files as readonly Row[];

const tr = (key: string) => get(t)(key);

/** The tracks of the file's album in its library, or null when it has no album there. */
export async function albumTracksOf(path: string): Promise<Row[] | null> {
	const location = await trackLocation(path);
	if (!location?.library_album_id) return null;
	try {
		const answer = await invoke<Row[] | null>('get_tracks_by_album', { libraryId: location.library_id, libraryAlbumId: location.library_album_id });
		return Array.isArray(answer) && answer.length > 0 ? answer : null;
	} catch (e) {
		console.error('[accueil] get_tracks_by_album :', e);
		return null;
	}
}

/** Plays the file with its album as the list, else with `others` (the file alone without them). */
export async function playWithAlbum(file: PlayFile, others: readonly PlayFile[] = []): Promise<void> {
	const album = await albumTracksOf(file.path);
	await playRow(row(file), album ?? rows(others.length > 0 ? others : [file]));
}

/** Starts a played file again with its album around it, at `resume` seconds when past the first five. */
export async function startRecent(file: PlayFile, resume: number): Promise<void> {
	await playWithAlbum(file);
	if (resume > RESUME_MIN_SECONDS && (await playerService.waitUntilReady())) await playerService.seekTo(resume);
}

/** Plays the file's album from its first track, or the file alone when it has none. */
export async function playAlbumOf(file: PlayFile): Promise<void> {
	const album = await albumTracksOf(file.path);
	if (album) await playList(album);
	else await playRow(row(file), [row(file)]);
}

/** Plays a queue entry further on by making it the current one. */
export async function playQueueEntry(entry: QueueItem, index: number): Promise<void> {
	try {
		playerService.expectExplicitAction();
		await queueState.setCurrentIndex(index);
		await playerService.playFile(entry);
	} catch (e) {
		console.error('[accueil] file d’attente :', e);
	}
}

/** Takes one file out of the profile's history, then reloads the history and says so. */
export async function removeFromHistory(path: string): Promise<void> {
	const profilId = get(profilSelector).profilSelected?.id ?? 1;
	try {
		await invoke('remove_recent_file', { profilId, path });
	} catch (e) {
		console.error('[accueil] remove_recent_file :', e);
		toasts.push({ type: 'error', title: tr('notify.error'), message: errorText(e) });
		return;
	}
	await recent.refreshRecent().catch((e) => console.error('[accueil] historique :', e));
	toasts.push({ type: 'success', title: tr('notify.recent_removed'), message: tr('notify.recent_removed_desc') });
}
