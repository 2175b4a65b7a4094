// The player's pieces of the frame and the library pages: the playback port, the search box's
// and the open row's hooks, and the queue following a newly selected profile.
import { get } from 'svelte/store';
import type { OpenedFile } from '$lib/frame/open-files';
import PlayerBar from '$lib/components/player/PlayerBar.svelte';
import QueuePanel from '$lib/components/player/QueuePanel.svelte';
import SleepTimerButton from '$lib/components/player/SleepTimerButton.svelte';
import { fillSlot, setFrameHook, type SearchTrack } from '$lib/frame/slots';
import { setPlaybackPort, type PlayEntry } from '$lib/library/playback';
import { lecture, player, playStats } from '$lib/stores/player';
import { onProfileSwitch, profilSelector } from '$lib/stores/profiles';
import { entryFromFile, queueState, type QueueItem } from '$lib/stores/queue';
import { queueItemsFromRows } from '$lib/tracks/queue-items';
import { savedViews } from '$lib/tracks/saved-views';
import { enterMini } from './compact';
import { playEntries, playFromList, selectFromList } from './from-list';
import { installNetworkPlayers } from './network';
import { fileAfterSave } from './saved-row';

const profil = () => get(profilSelector).profilSelected?.id ?? 1;

// Entries from the lists are queue items already (made by the track table's functions).
const items = (entries: readonly PlayEntry[]) => entries as unknown as QueueItem[];

/** Installs the pieces; the result removes them. */
export function installPlayerFrame(): () => void {
	const removals = [
		setPlaybackPort({
			playFromList: (path, entries) => playFromList(path, items(entries)),
			selectFromList: (path, entries) => selectFromList(path, items(entries)),
			playEntries: (entries) => playEntries(items(entries)),
			playNext: (entry) => queueState.addTrack(entry as unknown as QueueItem),
			enqueue: (entry) => queueState.enqueue(entry as unknown as QueueItem),
			dropPaths: (paths) => {
				const drop = new Set(paths);
				return queueState.dropTracks((path) => drop.has(path));
			},
			lecture,
			playStats
		}),
		setFrameHook('playSearchTrack', (track: SearchTrack, context: SearchTrack[]) => {
			const rows = context.map((t) => ({ path: t.path, title: t.title, artist: t.subtitle, thumbnail_path: t.thumbnail_path }));
			return playFromList(track.path, queueItemsFromRows(rows, profil()));
		}),
		setFrameHook('queueOpenedFile', (file: unknown) => queueState.loadTrack(file as OpenedFile)),
		setFrameHook('replaceQueueWithFiles', (files: unknown[]) =>
			queueState.loadTracks((files as OpenedFile[]).map((f) => entryFromFile(f, profil())))
		),
		installNetworkPlayers(),
		fillSlot('playerBar', PlayerBar),
		fillSlot('queuePanel', QueuePanel),
		fillSlot('sleepTimerButton', SleepTimerButton),
		setFrameHook('enterMiniPlayer', () => enterMini()),
		onProfileSwitch('queue', () => queueState.init()),
		// A tag save: the queue's entries and the loaded file show the new values at once.
		savedViews.listen((row) => {
			queueState.followSavedRow(row);
			const file = player.get().audioFile;
			if (file) {
				const next = fileAfterSave(file, row);
				if (next !== file) player.update({ audioFile: next });
			}
		})
	];
	return () => {
		for (const remove of removals.reverse()) remove();
	};
}
