// The desktop's media controls (media keys, the sound applet): what plays is pushed to the
// backend's bridge, and the words the desktop sends back run against the player. The words of
// a second start and of the program's own launch go through the same runMediaCommand.
import { invoke, listenWhileMounted } from '$lib/bridge';
import type { OpenedFile } from '$lib/frame/open-files';
import { player, type PlayerState, type PlayerStatus } from '$lib/stores/player';
import { podcastQueue } from '$lib/stores/podcast-queue';
import { queueState, type QueueItem } from '$lib/stores/queue';
import { setSettingEffect, settingsStore } from '$lib/stores/settings';
import { playerService } from './service';

export const COMMAND_WORDS = ['play', 'pause', 'toggle', 'next', 'previous', 'stop'] as const;
export type CommandWord = (typeof COMMAND_WORDS)[number];

const EMPTY_COVER = '/images/no-cd.png';

/** Runs one command word against the player; any other word does nothing. */
export async function runMediaCommand(word: string): Promise<void> {
	switch (word) {
		case 'play':
			if (!playerService.isPlaying()) await playerService.handleTogglePlay();
			return;
		case 'pause':
			if (playerService.isPlaying()) await playerService.pauseFile();
			return;
		case 'toggle':
			return playerService.handleTogglePlay();
		case 'next':
			return playerService.nextTrack();
		case 'previous':
			return playerService.prevTrack();
		case 'stop':
			return playerService.stopPlay();
	}
}

export interface MediaMetadata {
	title: string;
	artist?: string;
	album?: string;
	cover_path?: string;
	duration_secs?: number;
}

/**
 * What the desktop shows for `entry`: "Kalvestra" for an untitled one, never the empty cover;
 * the album from the tags of `record` when it is the entry's file.
 */
export function mediaMetadata(entry: QueueItem, record?: OpenedFile | null): MediaMetadata {
	const out: MediaMetadata = { title: entry.title || 'Kalvestra' };
	if (entry.artist) out.artist = entry.artist;
	const album = record?.path === entry.path ? record.tags?.album : undefined;
	if (typeof album === 'string' && album !== '') out.album = album;
	if (entry.cover && entry.cover !== EMPTY_COVER) out.cover_path = entry.cover;
	if (typeof entry.duration === 'number' && Number.isFinite(entry.duration)) out.duration_secs = entry.duration;
	return out;
}

export interface MediaPlayback {
	state: 'playing' | 'paused' | 'stopped';
	position_secs?: number;
}

/** The playback state for `status`; while a track is loaded, its position when it is finite and not negative. */
export function mediaPlayback(status: PlayerStatus, position: number): MediaPlayback {
	const state = status === 'playing' ? 'playing' : status === 'paused' ? 'paused' : 'stopped';
	const out: MediaPlayback = { state };
	if (state !== 'stopped' && Number.isFinite(position) && position >= 0) out.position_secs = position;
	return out;
}

/** The loaded entry: the queue's or the episode queue's entry of that id, else the current one. */
function loadedEntry(trackId: string | null): QueueItem | undefined {
	const q = queueState.get();
	if (trackId) {
		const found = q.tracks.find((t) => t.queueId === trackId) ?? podcastQueue.get().tracks.find((t) => t.queueId === trackId);
		if (found) return found;
	}
	return q.tracks[q.currentIndex];
}

function createMediaControlsService() {
	let enabled = false;
	let enabling: Promise<void> | null = null;
	let lastTrackId = '';
	let lastStatus = '';
	let releases: (() => void)[] = [];

	const warn = (what: string) => (e: unknown) => console.warn(`[smtc] ${what} :`, e);

	function pushMetadata(p: PlayerState): void {
		const entry = loadedEntry(p.trackId);
		if (!entry) return;
		invoke('update_media_metadata', { payload: mediaMetadata(entry, p.audioFile) }).catch(warn('update_media_metadata'));
	}

	function pushPlayback(p: PlayerState): void {
		invoke('update_media_playback', { payload: mediaPlayback(p.status, p.shownPosition) }).catch(warn('update_media_playback'));
	}

	function follow(p: PlayerState): void {
		if (!enabled) return;
		// A new track restarts the position, also when the status goes on (a hand-over).
		let newTrack = false;
		if (p.trackId && p.trackId !== lastTrackId) {
			newTrack = true;
			lastTrackId = p.trackId;
			pushMetadata(p);
		}
		if (p.status !== lastStatus || newTrack) {
			lastStatus = p.status;
			pushPlayback(p);
		}
	}

	async function turnOn(): Promise<void> {
		try {
			await invoke('enable_media_controls');
		} catch (e) {
			console.warn('[smtc] activation impossible :', e);
			return;
		}
		enabled = true;
		releases.push(listenWhileMounted<string>('smtc-command', (m) => void runMediaCommand(String(m.payload)).catch(warn('commande'))));
		// At once only when a track is loaded; otherwise the first change pushes its status.
		let first = true;
		releases.push(
			player.subscribe((p) => {
				const now = first;
				first = false;
				if (!now || p.trackId) follow(p);
			})
		);
	}

	const service = {
		isEnabled: (): boolean => enabled,

		/** Turns the bridge on once; a failure leaves it off. */
		enable(): Promise<void> {
			if (enabled) return Promise.resolve();
			if (!enabling) enabling = turnOn().finally(() => (enabling = null));
			return enabling;
		},

		/** Turns the bridge off and forgets what it pushed; nothing when it is off. */
		async disable(): Promise<void> {
			if (enabling) await enabling;
			if (!enabled) return;
			enabled = false;
			for (const release of releases.reverse()) release();
			releases = [];
			lastTrackId = '';
			lastStatus = '';
			try {
				await invoke('disable_media_controls');
			} catch (e) {
				console.warn('[smtc] désactivation impossible :', e);
			}
		},

		/** Follows the setting: on when it is "true", off otherwise. */
		async sync(): Promise<void> {
			const wanted = settingsStore.get('system_media_controls') === 'true';
			if (enabling) await enabling;
			if (wanted && !enabled) await service.enable();
			else if (!wanted && enabled) await service.disable();
		}
	};
	return service;
}

export const mediaControlsService = createMediaControlsService();

setSettingEffect('system_media_controls', async () => {
	try {
		await mediaControlsService.sync();
	} catch (e) {
		console.error('[settings] Erreur sync SMTC:', e);
	}
});
