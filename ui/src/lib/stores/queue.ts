// The play queue of the selected profile: order, current entry, shuffle and repeat. The store
// changes at once; the backend keeps each profile's queue for the next start, through one
// ordered line of writes.
import { get, writable } from 'svelte/store';
import { invoke } from '$lib/bridge';
import type { OpenedFile } from '$lib/frame/open-files';
import {
	appendPosition,
	buildContext,
	dropFrom,
	nextIndex,
	previousIndex,
	renumbered,
	reorder,
	shuffleAround,
	unshuffle,
	type RepeatMode
} from '$lib/player/rules';
import { entriesAfterSave } from '$lib/player/saved-row';
import { createWriteQueue } from '$lib/player/write-queue';
import { queueItemsFromRows, type QueueItem } from '$lib/tracks/queue-items';
import type { TrackRow } from '$lib/tracks/row';
import { player, setQueuePort } from './player';
import { profilSelector } from './profiles';

export type { QueueItem, RepeatMode };

export interface QueueState {
	currentIndex: number;
	tracks: QueueItem[];
	isShuffled: boolean;
	repeatMode: RepeatMode;
}

export const INITIAL_QUEUE: QueueState = Object.freeze({ currentIndex: -1, tracks: [], isShuffled: false, repeatMode: 'off' }) as QueueState;

/** The profile the queue belongs to: the selected one, 1 without one. */
const currentProfil = (): number => get(profilSelector).profilSelected?.id ?? 1;

/** The first attached picture's image, if the file has one. */
export function firstPicture(file: OpenedFile): string | null {
	const first = file.tags?.attached_images?.[0] as { image_src?: unknown } | undefined;
	return typeof first?.image_src === 'string' ? first.image_src : null;
}

/** A queue entry for an opened file: title and artist from its tags, its duration and first picture. */
export function entryFromFile(file: OpenedFile, profilId: number): QueueItem {
	const tags = file.tags ?? {};
	const text = (v: unknown) => (typeof v === 'string' ? v : null);
	return queueItemsFromRows(
		[{ path: file.path, title: text(tags.title), artist: text(tags.artist), duration: file.duration, cover: firstPicture(file) }],
		profilId
	)[0];
}

function createQueueState(random: () => number = Math.random) {
	const state = writable<QueueState>(INITIAL_QUEUE);
	let value: QueueState = INITIAL_QUEUE;
	state.subscribe((v) => (value = v));
	let profilId = 1;
	let saved: QueueItem[] | null = null;
	let loads = 0;
	const writes = createWriteQueue();

	const set = (next: QueueState) => state.set(next);

	function send(whole: boolean, failure: string, commands: [string, Record<string, unknown>][]): void {
		const forProfil = profilId;
		writes.push({
			profilId: forProfil,
			whole,
			failure,
			send: async () => {
				for (const [name, args] of commands) await invoke(name, { profilId: forProfil, ...args });
			}
		});
	}

	/** The whole list and its index, as they are now. */
	function sendWhole(failure: string): void {
		send(true, failure, [
			['replace_queue_tracks', { payload: value.tracks }],
			['update_queue_state_index', { currentIndex: value.currentIndex }]
		]);
	}

	const sendIndex = () =>
		send(false, "❌ Erreur SQLite lors de la mise à jour de l'index :", [
			['update_queue_state_index', { currentIndex: value.currentIndex }]
		]);

	function setIndex(index: number): void {
		set({ ...value, currentIndex: index });
		sendIndex();
	}

	return {
		subscribe: state.subscribe,
		/** The value now, without a subscription. */
		get: (): QueueState => value,
		/** The profile every command is sent for. */
		profilId: (): number => profilId,
		/** Resolves once every write asked for so far has been sent. */
		written: (): Promise<void> => writes.idle(),

		/** Loads the selected profile's queue; a failure leaves an empty queue. */
		async init(): Promise<void> {
			const mine = ++loads;
			profilId = currentProfil();
			saved = null;
			await writes.idle();
			try {
				const q = await invoke<Partial<QueueState> | null>('get_queue', { profilId });
				if (mine !== loads) return;
				set({
					currentIndex: typeof q?.currentIndex === 'number' ? q.currentIndex : -1,
					tracks: Array.isArray(q?.tracks) ? q.tracks : [],
					isShuffled: q?.isShuffled === true,
					repeatMode: q?.repeatMode === 'one' || q?.repeatMode === 'all' ? q.repeatMode : 'off'
				});
			} catch (e) {
				if (mine !== loads) return;
				console.error("❌ Impossible de charger la file d'attente :", e);
				set(INITIAL_QUEUE);
			}
		},

		/** Play next: right after the current entry (first without one). */
		async addTrack(entry: QueueItem): Promise<void> {
			const at = value.currentIndex + 1;
			const tracks = [...value.tracks];
			tracks.splice(at, 0, entry);
			if (saved) {
				const current = value.tracks[value.currentIndex];
				const s = current ? saved.findIndex((t) => t.queueId === current.queueId) : -1;
				saved.splice(current ? (s >= 0 ? s + 1 : saved.length) : 0, 0, entry);
			}
			set({ ...value, tracks: renumbered(tracks) });
			sendWhole("❌ Erreur SQLite lors de l'insertion 'Lire ensuite' :");
		},

		/** Appends, past the largest position. */
		async enqueue(entry: QueueItem): Promise<void> {
			const added = { ...entry, position: appendPosition(value.tracks) };
			saved?.push(added);
			set({ ...value, tracks: [...value.tracks, added] });
			send(false, "❌ Erreur SQLite lors de l'ajout :", [['add_queue_track', { payload: added }]]);
		},

		/** Removes one entry; the index stays, so the following entry becomes current. */
		async removeTrack(queueId: string): Promise<void> {
			if (saved) saved = saved.filter((t) => t.queueId !== queueId);
			set({ ...value, tracks: value.tracks.filter((t) => t.queueId !== queueId) });
			send(false, '❌ Erreur SQLite lors de la suppression :', [['remove_queue_track', { queueId }]]);
		},

		/**
		 * Entries whose file moved on disk take its new path (`map` gives it, null when it did not
		 * move); the backend repointed the stored queue itself, so nothing is sent. True when an
		 * entry of the list changed.
		 */
		repoint(map: (path: string) => string | null): boolean {
			let changed = false;
			const follow = (entry: QueueItem): QueueItem => {
				const now = map(entry.path);
				if (now === null || now === entry.path) return entry;
				changed = true;
				return { ...entry, path: now };
			};
			if (saved) saved = saved.map(follow);
			changed = false;
			const tracks = value.tracks.map(follow);
			if (changed) set({ ...value, tracks });
			return changed;
		},

		/** Drops every entry whose path matches; the current entry keeps its place or is gone (−1). */
		dropTracks(drop: (path: string) => boolean): Promise<void> {
			const out = dropFrom(value.tracks, value.currentIndex, drop);
			if (!out) return Promise.resolve();
			if (saved) saved = saved.filter((t) => !drop(t.path));
			set({ ...value, ...out });
			sendWhole('❌ Erreur SQLite lors du chargement de la file :');
			return writes.idle();
		},

		/** The entries of a file whose tags were saved take its new title, artist and cover. */
		followSavedRow(row: Partial<TrackRow>): void {
			const tracks = entriesAfterSave(value.tracks, row);
			if (!tracks) return;
			if (saved) saved = entriesAfterSave(saved, row) ?? saved;
			set({ ...value, tracks });
			sendWhole('❌ Erreur SQLite lors du chargement de la file :');
		},

		async reorderTracks(from: number, to: number): Promise<void> {
			const out = reorder(value.tracks, value.currentIndex, from, to);
			if (!out) return;
			set({ ...value, ...out });
			sendWhole('❌ Erreur SQLite lors du drag & drop :');
		},

		/** Keeps the entries up to the current one. */
		async clearUpcoming(): Promise<void> {
			if (value.currentIndex < 0) return;
			const kept = value.tracks.slice(0, value.currentIndex + 1);
			if (saved) {
				const ids = new Set(kept.map((t) => t.queueId));
				saved = saved.filter((t) => ids.has(t.queueId));
			}
			set({ ...value, tracks: kept });
			sendWhole('❌ Erreur SQLite lors du vidage de la suite :');
		},

		/** Empty, unshuffled, repeat off, in the store and in the backend. */
		async clear(): Promise<void> {
			saved = null;
			set(INITIAL_QUEUE);
			send(false, '❌ Erreur SQLite lors du clear :', [
				['clear_queue', {}],
				['update_queue_state_shuffled', { isShuffled: false }],
				['update_queue_state_repeat_mode', { repeatMode: 'off' }]
			]);
		},

		async setCurrentIndex(index: number): Promise<void> {
			setIndex(index);
		},

		/** Moves to the next index; false when there is none. */
		next(skip: (entry: QueueItem) => boolean = () => false): boolean {
			const i = nextIndex(value, skip);
			if (i < 0) return false;
			setIndex(i);
			return true;
		},

		previous(): void {
			const i = previousIndex(value);
			if (i !== null) setIndex(i);
		},

		async setIsShuffled(on: boolean): Promise<void> {
			if (on) {
				saved = value.tracks.map((t) => ({ ...t }));
				set({ ...value, ...shuffleAround(value.tracks, value.currentIndex, random), isShuffled: true });
				sendWhole('❌ Erreur SQLite shuffle ON :');
				send(false, '❌ Erreur SQLite shuffle ON :', [['update_queue_state_shuffled', { isShuffled: true }]]);
				return;
			}
			if (saved) {
				set({ ...value, ...unshuffle(saved, value.tracks[value.currentIndex]), isShuffled: false });
				saved = null;
				sendWhole('❌ Erreur SQLite shuffle OFF :');
			} else {
				set({ ...value, isShuffled: false });
			}
			send(false, '❌ Erreur SQLite shuffle OFF :', [['update_queue_state_shuffled', { isShuffled: false }]]);
		},

		async setRepeatMode(mode: RepeatMode): Promise<void> {
			set({ ...value, repeatMode: mode });
			send(false, '❌ Erreur SQLite lors de la mise à jour du repeat mode :', [['update_queue_state_repeat_mode', { repeatMode: mode }]]);
		},

		/**
		 * One file as the whole queue: a path is opened first, an opened file's record is used as
		 * it is. Rejects when `open_file` fails.
		 */
		async loadTrack(file: string | OpenedFile): Promise<QueueItem> {
			const record = typeof file === 'string' ? await invoke<OpenedFile>('open_file', { path: file }) : file;
			const entry = entryFromFile(record, profilId);
			if (value.isShuffled) saved = [entry];
			set({ ...value, tracks: [entry], currentIndex: 0 });
			player.update({ pathFile: entry.path, audioFile: record, trackId: entry.queueId });
			sendWhole('❌ Erreur SQLite lors du chargement :');
			return entry;
		},

		/** A list played around `path` (shuffled when the queue is); its current entry. */
		loadContext(entries: readonly QueueItem[], path: string): QueueItem | null {
			if (entries.length === 0) return null;
			if (value.isShuffled) saved = renumbered(entries);
			const out = buildContext(entries, path, value.isShuffled, random);
			set({ ...value, ...out });
			const current = out.tracks[out.currentIndex];
			player.update({ pathFile: current.path, trackId: current.queueId });
			sendWhole('❌ Erreur SQLite lors du chargement de la file :');
			return current;
		},

		/** The entries in the order given, the first current; its id. */
		async loadTracks(entries: readonly QueueItem[]): Promise<string | null> {
			if (entries.length === 0) return null;
			const tracks = renumbered(entries);
			if (value.isShuffled) saved = tracks.map((t) => ({ ...t }));
			set({ ...value, tracks, currentIndex: 0 });
			sendWhole('❌ Erreur SQLite lors du chargement :');
			return tracks[0].queueId;
		}
	};
}

export const queueState = createQueueState();
setQueuePort(queueState);
export type QueueStore = ReturnType<typeof createQueueState>;
export { createQueueState };
