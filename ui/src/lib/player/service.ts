// The one entry point for playing: starts, pauses, seeks and skips; follows the queue, announces
// the gapless next track, takes over the backend's hand-overs and decides what follows the end
// of a file. The backend plays one file at a time; the order is ours.
import { get } from 'svelte/store';
import { invoke, listen } from '$lib/bridge';
import type { OpenedFile } from '$lib/frame/open-files';
import { libraryHooks } from '$lib/library/hooks';
import { chapters } from '$lib/stores/chapters';
import { t } from '$lib/stores/locale';
import { player, playbackSpeed, playStats, type PlayStat } from '$lib/stores/player';
import { podcastQueue } from '$lib/stores/podcast-queue';
import { profilSelector } from '$lib/stores/profiles';
import { queueState, type QueueItem } from '$lib/stores/queue';
import { setSettingEffect, settingsStore, type Effect } from '$lib/stores/settings';
import { sleepTimer } from '$lib/stores/sleep-timer';
import { toasts } from '$lib/stores/toasts';
import { networkPlayers, radioPort, remoteTracks } from './neighbours';
import {
	episodeResume,
	isDsdPath,
	isEpisodePath,
	listenedAt,
	listenThreshold,
	recentResume,
	scrobbleThreshold,
	shouldSave,
	type RecentRow
} from './plays';
import { MOVED_PATHS_EVENT, pathMapper, readMovedPaths } from './moved-paths';
import { advancedIndex, endChoice, nextIndex, seekSettled, shownLimit } from './rules';
import { onPageShown, pageHidden, shownStep, stepOf, untilNextStep } from './shown-clock';
import { sendTrackNotification } from './track-notification';

const POLL_MS = 1000;
const SEEK_POLL_MS = 300;
/** While a start prepares, how often the shown position checks whether it may move. */
const PREPARING_CHECK_MS = 250;
const READY_CHECK_MS = 100;
/** However long a start prepares, a wait for it ends after this. */
const READY_BOUND_MS = 120_000;
const OUTPUT_LOST_MS = 8000;
const PLAY_FAILED_MS = 8000;

interface Announced {
	entry: QueueItem;
	index: number;
}

const unavailable = (entry: QueueItem) => remoteTracks().isUnavailable(entry.path);
const now = () => Date.now();
const unixSeconds = () => Math.floor(Date.now() / 1000);
const selectedProfile = (): number | null => get(profilSelector).profilSelected?.id ?? null;

export interface OutputChangeOptions {
	/** Restart the playing file at its position afterwards (default true). */
	replay?: boolean;
	/** The change concerns only the local output: no restart while a network player is chosen. */
	localOnly?: boolean;
}

interface OutputLost {
	device?: string;
	fallback?: string | null;
}

function createPlayerService() {
	let requests = 0;
	let pollTimer: ReturnType<typeof setTimeout> | null = null;
	let polls = 0;
	/** The shown position follows the playback; its timer is held while the page is hidden. */
	let animating = false;
	let shownTimer: ReturnType<typeof setTimeout> | null = null;
	let base = 0;
	let baseTime = 0;
	let speed = 1;
	/** Wall-clock ms of the last position the backend reported (or of a seek). */
	let reportTime = 0;
	/** The backend's position moved at its last report: the shown one may run ahead of it. */
	let moving = false;
	/** Wall-clock ms at which the current file started playing; 0 when unknown. */
	let startedAt = 0;
	let seekPending = false;
	let seekTarget = 0;
	let seekTime = 0;
	/** Until the first start since start-up (the resume of a saved position reads it). */
	let firstPlay = true;
	/** The output changed while paused: the next resume restarts the file at its position. */
	let replayOnResume = false;
	/** Unix second the current track started; sent as the time of its listen. */
	let listenStart = 0;
	let lastSaved = 0;
	let countedPath: string | null = null;
	let scrobbledPath: string | null = null;
	let explicitAction = false;
	let announced: Announced | null = null;
	let announcedPath: string | null = null;
	let releases: (() => void)[] = [];
	let generation = 0;
	let running = false;
	/** Until the first follow of the queue since the page loaded: the saved queue's load is to come. */
	let restoring = true;
	/** The page has sent a start of its own since it loaded. */
	let startedHere = false;
	/** A playback prepared that the page did not start (another caller's play_file). */
	let startedElsewhere = false;
	/** The queue follows moved files: its change is no new current entry. */
	let repointing = false;
	/** Where the last moved files went: a hand-over told with an old path still finds its entry. */
	let lastMoves: ((path: string) => string | null) | null = null;

	const fail = (what: string) => (e: unknown) => console.error(what, e);

	function cancelPoll(): void {
		if (pollTimer !== null) clearTimeout(pollTimer);
		pollTimer = null;
		polls++;
	}

	function schedulePoll(ms: number): void {
		if (pollTimer !== null) clearTimeout(pollTimer);
		pollTimer = setTimeout(() => {
			pollTimer = null;
			void service.runPosition();
		}, ms);
	}

	/**
	 * The one place a track's start is handled, for a start of ours and for a hand-over the
	 * backend made: the player shows the entry from position 0. Per-start bookkeeping (counted
	 * plays, saved positions, recent files) belongs here.
	 */
	function trackStarted(entry: QueueItem, record: OpenedFile, preparing: boolean, continuing = false): void {
		const previous = player.get().pathFile;
		player.update({
			status: 'playing',
			pathFile: entry.path,
			audioFile: record,
			trackId: entry.queueId,
			isPreparing: preparing,
			shownPosition: 0,
			backendPosition: 0,
			// The file's length until the backend reports its own.
			duration: record?.duration > 0 ? record.duration : 0
		});
		lastSaved = 0;
		// A seek of the track before says nothing about this one's reports.
		seekPending = false;
		moving = false;
		// A restart on another output goes on with the same listen: counted and scrobbled once.
		if (continuing && previous === entry.path) return;
		countedPath = null;
		scrobbledPath = null;
		listenStart = unixSeconds();
	}

	/** After a start has reached the backend: the recent file, now playing, the notification. */
	async function startRecorded(entry: QueueItem, record: OpenedFile): Promise<void> {
		const profilId = selectedProfile();
		if (profilId === null) return;
		await invoke('insert_recent_file', { profilId, path: entry.path });
		invoke('scrobble_now_playing', { profilId, path: entry.path }).catch(() => {});
		Promise.resolve(get(libraryHooks).refreshRecent?.()).catch(fail('[lecture] récents :'));
		service.sendTrackNotification(entry, record);
	}

	/**
	 * The one place a position report is handled, once a pending seek agrees with it: the
	 * position is saved, the play counted and the listen scrobbled at their thresholds.
	 */
	function positionReported(position: number, duration: number): void {
		const held = !moving;
		moving = position > player.get().backendPosition;
		reportTime = now();
		// The backend moves again after standing still: the shown position goes on from its report.
		if (held && moving) {
			base = position;
			baseTime = reportTime;
		}
		// Hidden, nothing moves on screen and no view is told, but the shown position stays true
		// for its readers; the next report once shown tells the views.
		const hidden = pageHidden();
		const shown = animating && hidden ? extrapolated(reportTime, position, duration) : null;
		player.update(shown === null ? { backendPosition: position, duration } : { backendPosition: position, duration, shownPosition: shown }, hidden);
		const path = player.get().pathFile;
		if (path && shouldSave(position, lastSaved)) {
			lastSaved = position;
			const profilId = selectedProfile() ?? 0;
			invoke('save_playback_position', { profilId, path, position, duration }).catch(() => {});
		}
		if (path && path !== countedPath && position >= listenThreshold(duration, settingsStore.get('listen_threshold'))) {
			countedPath = path;
			invoke<PlayStat | null>('mark_track_played', { path })
				.then((stat) => {
					if (stat) playStats.record(path, stat);
				})
				.catch(fail('[lecture] mark_track_played :'));
		}
		const scrobbleAt = scrobbleThreshold(duration);
		if (path && path !== scrobbledPath && scrobbleAt !== null && position >= scrobbleAt) {
			scrobbledPath = path;
			const profilId = selectedProfile();
			if (profilId !== null) {
				const at = listenedAt(listenStart, Date.now() / 1000, position);
				invoke('scrobble_listen', { profilId, path, listenedAt: at }).catch(fail('[lecture] scrobble_listen :'));
			}
		}
		if (position > 0 && !animating) {
			player.update({ isPreparing: false });
			service.startAnimation();
		}
	}

	/** The extrapolated position at `t`, re-based as the backend's reports require; null while preparing. */
	function extrapolated(t: number, reported = player.get().backendPosition, duration = player.get().duration): number | null {
		if (player.get().isPreparing) {
			base = 0;
			baseTime = t;
			return null;
		}
		let x = base + ((t - baseTime) / 1000) * speed;
		if (reported > 0 && !seekPending && Math.abs(x - reported) > 2) {
			base = reported;
			baseTime = t;
			x = base;
		}
		const ahead = shownLimit(reported, moving, (t - reportTime) / 1000, speed);
		if (x > ahead) {
			base = ahead;
			baseTime = t;
			x = ahead;
		}
		return Math.min(x, duration);
	}

	/** Writes the shown position when it reached a new step, then waits for the next one. */
	function onTick(): void {
		shownTimer = null;
		const p = player.get();
		if (p.status !== 'playing') {
			animating = false;
			return;
		}
		// Taken up again when the page is shown.
		if (pageHidden()) return;
		const shown = extrapolated(now());
		if (shown === null) {
			shownTimer = setTimeout(onTick, PREPARING_CHECK_MS);
			return;
		}
		const step = shownStep(p.duration, speed);
		if (stepOf(shown, step) !== stepOf(p.shownPosition, step)) player.update({ shownPosition: shown });
		shownTimer = setTimeout(onTick, untilNextStep(shown, step, speed));
	}

	/** The page is shown again: a fresh report, and the shown position moves on from now. */
	function onShown(): void {
		if (!animating || shownTimer !== null) return;
		if (player.get().status !== 'playing') {
			animating = false;
			return;
		}
		void service.runPosition().finally(() => {
			if (animating && shownTimer === null && !pageHidden()) onTick();
		});
	}

	function currentEntry(): QueueItem | undefined {
		const q = queueState.get();
		return q.tracks[q.currentIndex];
	}

	/** The queue changed: announce the next track, then load or start a new current entry. */
	function follow(): void {
		service.syncNextTrack();
		if (repointing || podcastQueue.isActive()) return;
		if (restoring) {
			restoring = false;
			void restore();
			return;
		}
		loadCurrent();
	}

	/**
	 * The saved queue's first load, as any later one, unless a playback began while the page was
	 * loading (another caller's play_file): that one goes on, and nothing is stopped or loaded.
	 */
	async function restore(): Promise<void> {
		const mine = requests;
		if (await playbackUnderWay()) {
			const message = 'une lecture a commencé pendant le démarrage : la file restaurée ne la remplace pas';
			invoke('log_player_event', { message }).catch(() => {});
			return;
		}
		if (mine === requests) loadCurrent();
	}

	/** True when a playback the page did not start has begun since it loaded; a failed question counts as none. */
	async function playbackUnderWay(): Promise<boolean> {
		if (startedElsewhere) return true;
		try {
			const answer = await invoke<[number | null, number | null]>('get_progress');
			const [position, duration] = Array.isArray(answer) ? answer : [0, 0];
			// Both stay 0 until the backend's first playback.
			return startedElsewhere || (position ?? 0) > 0 || (duration ?? 0) > 0;
		} catch (e) {
			console.warn('[lecture] get_progress :', e);
			return startedElsewhere;
		}
	}

	/** Loads or starts the queue's current entry when it changed; stops without one. */
	function loadCurrent(): void {
		const current = currentEntry();
		if (!current) {
			void service.stopPlay();
			return;
		}
		if (explicitAction) {
			explicitAction = false;
			return;
		}
		const loaded = player.get().trackId;
		if (!loaded) void service.preloadTrack(current);
		else if (current.queueId !== loaded) void service.playFile(current);
	}

	async function onAdvanced(told: string): Promise<void> {
		const path = lastMoves?.(told) ?? told;
		const had = announced;
		announced = null;
		announcedPath = null;
		const q = queueState.get();
		let index = had && q.tracks[had.index]?.queueId === had.entry.queueId ? had.index : -1;
		if (!had || had.entry.path !== path || index < 0) {
			index = advancedIndex(q.tracks, q.currentIndex, path);
			const message =
				`enchaînement inattendu : promu ${path}, annoncé ${had?.entry.path ?? 'rien'}, retrouvé à l'index ${index}`;
			invoke('log_player_event', { message }).catch(() => {});
			if (index < 0) {
				service.syncNextTrack();
				return;
			}
		}
		const entry = q.tracks[index];
		chapters.clear();
		try {
			const record = await invoke<OpenedFile>('open_file', { path: entry.path });
			trackStarted(entry, record, false);
			base = 0;
			baseTime = now();
			startedAt = now();
			await queueState.setCurrentIndex(index);
			await startRecorded(entry, record);
		} catch (e) {
			console.error('[lecture] enchaînement :', e);
			invoke('log_player_event', { message: `resynchronisation après enchaînement : ${e}` }).catch(() => {});
		}
		service.syncNextTrack();
	}

	async function onEnded(): Promise<void> {
		service.stopAnimation();
		const radio = radioPort();
		const p = player.get();
		const choice = endChoice({
			radioActive: radio.isActive(),
			sinceStart: startedAt > 0 ? now() - startedAt : null,
			duration: p.audioFile?.duration || p.duration,
			sleepAtEndOfTrack: sleepTimer.get().mode === 'end-of-track',
			episodeQueue: podcastQueue.isActive(),
			repeatMode: queueState.get().repeatMode,
			entries: queueState.get().tracks.length
		});
		if (choice === 'radio') return radio.ended();
		cancelPoll();
		if (choice === 'broken') {
			console.warn('[lecture] fin moins de 3 s après le début : sortie audio en échec, la file s’arrête');
			player.update({ status: 'ended', isPreparing: false });
			startedAt = 0;
			return;
		}
		startedAt = 0;
		if (choice === 'sleep') {
			sleepTimer.consumeEndOfTrack();
			return service.stopPlay();
		}
		if (choice === 'episode') {
			const next = podcastQueue.advance();
			return next ? service.playFile(next, true) : service.stopPlay();
		}
		if (choice === 'replay') {
			const current = currentEntry();
			return current ? service.playFile(current) : service.stopPlay();
		}
		if (!queueState.next(unavailable)) return service.stopPlay();
	}

	/**
	 * playFile's steps; `continuing` is a restart of the loaded track on another output, which
	 * goes on with the same listen (no new recent row, count or scrobble).
	 */
	async function start(entry: QueueItem, fromEpisodeQueue: boolean, continuing: boolean): Promise<void> {
		explicitAction = false;
		startedHere = true;
		radioPort().detach();
		if (!fromEpisodeQueue) podcastQueue.detach();
		service.syncNextTrack();
		firstPlay = false;
		replayOnResume = false;
		const mine = ++requests;
		try {
			// Before insert_recent_file resets the saved position.
			const resume = fromEpisodeQueue && !continuing ? await service.resumePosition(entry.path) : 0;
			await service.stopPlay();
			const record = await invoke<OpenedFile>('open_file', { path: entry.path });
			if (mine !== requests) return;
			trackStarted(entry, record, true, continuing);
			await invoke('play_file', { path: entry.path });
			startedAt = now();
			const s = await invoke<number>('playback_speed').catch(() => 1);
			service.applySpeed(typeof s === 'number' && s > 0 ? s : 1);
			if (record?.tags?.media_type === 'podcast') void chapters.load(entry.path);
			else chapters.clear();
			void service.runPosition();
			if (!continuing) await startRecorded(entry, record);
			if (resume > 0 && mine === requests && (await service.waitUntilReady(15_000))) await service.seekTo(resume);
		} catch (e) {
			console.error('Erreur lecture:', e);
		}
	}

	/** The entry loaded now: the episode queue's while it plays, else the queue's current one. */
	function loadedEntry(): { entry: QueueItem; episode: boolean } | null {
		if (podcastQueue.isActive()) {
			const id = player.get().trackId;
			const entry = podcastQueue.get().tracks.find((e) => e.queueId === id);
			if (entry) return { entry, episode: true };
		}
		const current = currentEntry();
		return current ? { entry: current, episode: false } : null;
	}

	async function onOutputLost(payload: OutputLost | null): Promise<void> {
		const lost = payload?.device ?? '';
		const fallback = payload?.fallback;
		const text = get(t);
		if (fallback) {
			toasts.push({
				type: 'warning',
				title: text('player.output_lost'),
				message: text('player.output_fallback', { lost, device: fallback }),
				duration: OUTPUT_LOST_MS
			});
			return;
		}
		await service.stopPlay();
		toasts.push({
			type: 'error',
			title: text('player.output_lost'),
			message: text('player.output_stopped', { lost }),
			duration: OUTPUT_LOST_MS
		});
	}

	/** A local start failed in the backend: the player stops there and says why. */
	function onPlaybackError(error: string): void {
		if (radioPort().isActive()) return;
		cancelPoll();
		service.stopAnimation();
		startedAt = 0;
		moving = false;
		player.update({ status: 'idle', isPreparing: false, shownPosition: 0, backendPosition: 0 });
		const text = get(t);
		toasts.push({ type: 'error', title: text('player.play_failed'), message: error, duration: PLAY_FAILED_MS });
	}

	/**
	 * Files moved on disk: the queue, the loaded track and the play's own bookkeeping take the new
	 * paths at once, and the next track is announced under its new path; what plays goes on.
	 */
	function onPathsMoved(payload: unknown): void {
		const map = pathMapper(readMovedPaths(payload));
		if (!map) return;
		lastMoves = map;
		const follow = (path: string | null) => (path === null ? null : (map(path) ?? path));
		countedPath = follow(countedPath);
		scrobbledPath = follow(scrobbledPath);
		const p = player.get();
		const now = p.pathFile ? map(p.pathFile) : null;
		if (now !== null) player.update({ pathFile: now, audioFile: p.audioFile ? { ...p.audioFile, path: now } : p.audioFile });
		repointing = true;
		try {
			queueState.repoint(map);
		} finally {
			repointing = false;
		}
		service.syncNextTrack();
	}

	function onPreparing(preparing: boolean): void {
		if (!startedHere) startedElsewhere = true;
		if (preparing) {
			player.update({ isPreparing: true });
			base = 0;
			baseTime = now();
			return;
		}
		moving = false;
		player.update({ isPreparing: false, shownPosition: 0, backendPosition: 0 });
		startedAt = now();
		service.startAnimation();
	}

	const service = {
		async init(): Promise<void> {
			if (running) return;
			running = true;
			const mine = ++generation;
			const handlers: [string, (payload: unknown) => unknown][] = [
				['playback-ended', () => onEnded()],
				['playback-preparing', (payload) => onPreparing(payload === true)],
				['track-advanced', (payload) => onAdvanced(String(payload))],
				['audio-output-lost', (payload) => onOutputLost(payload as OutputLost | null)],
				['playback-error', (payload) => onPlaybackError(typeof payload === 'string' ? payload : '')],
				[MOVED_PATHS_EVENT, (payload) => onPathsMoved(payload)]
			];
			// The shell registers a listener at once; only its release arrives later.
			const registrations = handlers.map(([event, handle]) =>
				listen(event, (m) => {
					if (mine !== generation) return;
					void Promise.resolve(handle(m.payload)).catch(fail(`[lecture] ${event} :`));
				}).catch((e) => {
					console.error(`[lecture] écoute de ${event} impossible :`, e);
					return null;
				})
			);
			releases.push(queueState.subscribe(() => follow()));
			releases.push(onPageShown(onShown));
			releases.push(sleepTimer.subscribe(() => service.syncNextTrack()));
			sleepTimer.setOnFire(() => (service.isPlaying() ? service.pauseFile() : undefined));
			for (const registration of registrations) {
				const release = await registration;
				if (!release) continue;
				if (mine !== generation) release();
				else releases.push(release);
			}
		},

		destroy(): void {
			generation++;
			running = false;
			for (const release of releases.reverse()) release();
			releases = [];
			sleepTimer.setOnFire(() => {});
			service.stopAnimation();
			cancelPoll();
		},

		/** Starts an entry; a newer start or preload makes an older one stop after its next await. */
		playFile(entry: QueueItem, fromEpisodeQueue = false): Promise<void> {
			return start(entry, fromEpisodeQueue, false);
		},

		/** Loads an entry without playing it. */
		async preloadTrack(entry: QueueItem): Promise<void> {
			explicitAction = false;
			const mine = ++requests;
			try {
				await service.stopPlay();
				const record = await invoke<OpenedFile>('open_file', { path: entry.path });
				if (mine !== requests) return;
				// The bar shows the length and where Play starts before anything plays.
				const duration = record?.duration > 0 ? record.duration : 0;
				player.update({ status: 'idle', pathFile: entry.path, audioFile: record, trackId: entry.queueId, duration });
				if (!firstPlay || settingsStore.get('resume_playback') === 'false') return;
				const at = await service.resumePosition(entry.path);
				if (mine !== requests || at <= 0) return;
				player.update({ shownPosition: at });
			} catch (e) {
				console.error('Erreur preload:', e);
			}
		},

		/** The next change of the current queue entry is the caller's to start. */
		expectExplicitAction(): void {
			explicitAction = true;
		},

		/** True until the first start since start-up. */
		isFirstPlay: (): boolean => firstPlay,

		async stopPlay(): Promise<void> {
			if (radioPort().isActive()) return;
			const mine = requests;
			try {
				await invoke('stop_play');
				if (mine !== requests) return;
				player.update({ status: 'idle', shownPosition: 0, backendPosition: 0 });
				cancelPoll();
				service.stopAnimation();
			} catch (e) {
				console.error('[lecture] stop_play :', e);
			}
		},

		async pauseFile(): Promise<void> {
			const radio = radioPort();
			if (radio.isActive()) {
				if (radio.isPlaying()) await radio.toggle();
				return;
			}
			try {
				await invoke('pause_play');
				player.update({ status: 'paused' });
				cancelPoll();
				service.stopAnimation();
			} catch (e) {
				console.error('[lecture] pause_play :', e);
			}
		},

		async resumePlay(): Promise<void> {
			if (replayOnResume) {
				replayOnResume = false;
				return service.replayAt(player.get().shownPosition);
			}
			try {
				await invoke('pause_play');
				player.update({ status: 'playing' });
				void service.runPosition();
				service.startAnimation();
			} catch (e) {
				console.error('Resume failed', e);
			}
		},

		/**
		 * Play/pause: pauses, resumes, or starts the current entry; the first start since start-up
		 * resumes at the saved position unless `resume_playback` is "false".
		 */
		async handleTogglePlay(): Promise<void> {
			const radio = radioPort();
			if (radio.isActive()) return void (await radio.toggle());
			// The episode queue's entry while it plays, else the queue's current one.
			const loaded = loadedEntry();
			if (!loaded) return;
			const current = loaded.entry;
			const status = player.get().status;
			if (status === 'playing') return service.pauseFile();
			if (status === 'paused') return service.resumePlay();
			const resume =
				firstPlay && settingsStore.get('resume_playback') !== 'false' ? await service.resumePosition(current.path) : 0;
			await service.playFile(current, loaded.episode);
			if (resume > 0 && (await service.waitUntilReady())) await service.seekTo(resume);
		},

		/** Where a path resumes: its recent row's saved position, else an episode's own; 0 on any failure. */
		async resumePosition(path: string): Promise<number> {
			try {
				const profilId = selectedProfile();
				if (profilId !== null) {
					const rows = await invoke<RecentRow[]>('get_recent_files', { profilId });
					const row = Array.isArray(rows) ? rows.find((r) => r?.path === path) : undefined;
					if (row) return recentResume(row);
				}
				if (!isEpisodePath(path)) return 0;
				return episodeResume(await invoke('podcast_resume_position', { path }));
			} catch (e) {
				console.warn('[lecture] position de reprise :', e);
				return 0;
			}
		},

		async seekTo(position: number): Promise<void> {
			try {
				await invoke('seek_to', { position });
				player.update({ shownPosition: position, backendPosition: position });
				base = position;
				baseTime = now();
				reportTime = baseTime;
				moving = true;
				seekPending = true;
				seekTarget = position;
				seekTime = baseTime;
			} catch (e) {
				console.error('[lecture] seek_to :', e);
			}
		},

		async nextTrack(): Promise<void> {
			const radio = radioPort();
			if (radio.isActive()) return void (await radio.next());
			if (podcastQueue.isActive()) {
				const next = podcastQueue.advance();
				if (next) await service.playFile(next, true);
				return;
			}
			await service.stopPlay();
			const q = queueState.get();
			const i = nextIndex(q, unavailable);
			if (i < 0) return;
			if (i === q.currentIndex) return service.playFile(q.tracks[i]);
			queueState.next(unavailable);
		},

		async prevTrack(): Promise<void> {
			const radio = radioPort();
			if (radio.isActive()) return void (await radio.previous());
			if (podcastQueue.isActive()) {
				const back = podcastQueue.back();
				if (back) await service.playFile(back, true);
				return;
			}
			await service.stopPlay();
			queueState.previous();
		},

		/** Re-bases the smoothed position on a new speed. */
		applySpeed(s: number): void {
			if (baseTime) {
				base += ((now() - baseTime) / 1000) * speed;
				baseTime = now();
			}
			speed = s;
			playbackSpeed.set(s);
		},

		/** The speed of the loaded episode; the backend keeps it for the show. */
		async setSpeed(s: number): Promise<void> {
			const path = player.get().pathFile;
			if (!path) return;
			service.applySpeed(s);
			await invoke('podcast_set_speed', { path, speed: s }).catch(() => {});
		},

		/**
		 * True once playing and no longer preparing. `timeout` counts only while the start is not
		 * preparing (a long preparation keeps the wait), within 120 s in all; false then, or at
		 * once when a newer start or preload was asked for.
		 */
		waitUntilReady(timeout = 6000): Promise<boolean> {
			const mine = requests;
			return new Promise((resolve) => {
				const bound = now() + READY_BOUND_MS;
				let counted = 0;
				let last = now();
				const check = () => {
					if (mine !== requests) return resolve(false);
					const p = player.get();
					if (p.status === 'playing' && !p.isPreparing) return resolve(true);
					const t = now();
					if (!p.isPreparing) counted += t - last;
					last = t;
					if (counted >= timeout || t >= bound) return resolve(false);
					setTimeout(check, READY_CHECK_MS);
				};
				check();
			});
		},

		/**
		 * Runs an output change (its failure is the caller's), then restarts the loaded track at its
		 * position where the change needs it: at once while playing, at the next resume while paused.
		 */
		async applyOutputChange(change: () => Promise<unknown>, options: OutputChangeOptions = {}): Promise<void> {
			const { replay = true, localOnly = false } = options;
			const before = player.get();
			await change();
			if (!replay || !before.pathFile) return;
			if (localOnly && networkPlayers().isSelected()) return;
			if (before.status === 'paused') replayOnResume = true;
			else if (before.status === 'playing') await service.replayAt(before.shownPosition);
		},

		/** Restarts the loaded entry and seeks to `position` once it plays. */
		async replayAt(position: number): Promise<void> {
			const loaded = loadedEntry();
			if (!loaded) return;
			await start(loaded.entry, loaded.episode, true);
			if (position > 2 && (await service.waitUntilReady(10_000))) await service.seekTo(position);
		},

		/** The desktop notification of a track that started (by playFile or a hand-over). */
		sendTrackNotification(entry: QueueItem, record: OpenedFile): void {
			void sendTrackNotification(entry, record);
		},

		isPlaying(): boolean {
			const radio = radioPort();
			return radio.isActive() ? radio.isPlaying() : player.get().status === 'playing';
		},

		/** Announces the entry that follows as the gapless next track, when it changed. */
		syncNextTrack(): void {
			const q = queueState.get();
			let next: Announced | null = null;
			if (sleepTimer.get().mode !== 'end-of-track' && !podcastQueue.isActive() && q.tracks.length > 0 && q.currentIndex >= 0) {
				const i = nextIndex(q, unavailable);
				if (i >= 0 && q.tracks[i]) next = { entry: q.tracks[i], index: i };
			}
			announced = next;
			const path = next?.entry.path ?? null;
			if (path === announcedPath) return;
			announcedPath = path;
			invoke('set_next_track', { path }).catch(fail('[lecture] set_next_track :'));
		},

		/** One position poll while playing; schedules the next. */
		async runPosition(): Promise<void> {
			if (player.get().status !== 'playing') return;
			cancelPoll();
			const mine = polls;
			try {
				const answer = await invoke<[number, number]>('get_progress');
				if (mine !== polls || player.get().status !== 'playing') return;
				const [position, duration] = Array.isArray(answer) ? answer : [0, 0];
				if (seekPending) {
					if (seekSettled(position, seekTarget, (now() - seekTime) / 1000, speed)) seekPending = false;
					else return schedulePoll(SEEK_POLL_MS);
				}
				positionReported(position, duration);
			} catch (e) {
				if (mine !== polls) return;
				console.error('[lecture] get_progress :', e);
			}
			schedulePoll(POLL_MS);
		},

		startAnimation(): void {
			service.stopAnimation();
			base = player.get().backendPosition;
			baseTime = now();
			animating = true;
			if (!pageHidden()) shownTimer = setTimeout(onTick, 0);
		},

		stopAnimation(): void {
			if (shownTimer !== null) clearTimeout(shownTimer);
			shownTimer = null;
			animating = false;
		}
	};
	return service;
}

export const playerService = createPlayerService();
export type PlayerService = typeof playerService;

/**
 * An output preference, sent through the player's output change so that the loaded local track
 * restarts at its position (`replays` decides from its path).
 */
function outputPreference(command: string, replays: (path: string | null) => boolean, log: (e: unknown) => void): Effect {
	return async (value) => {
		try {
			await playerService.applyOutputChange(() => invoke(command, { enabled: value === 'true' }), {
				localOnly: true,
				replay: replays(player.get().pathFile)
			});
		} catch (e) {
			log(e);
		}
	};
}

setSettingEffect(
	'wasapi_exclusive',
	outputPreference('set_wasapi_exclusive_preference', () => true, (e) => console.error('[settings] Erreur sync WASAPI preference:', e))
);
setSettingEffect(
	'dsd_dop',
	outputPreference('set_dop_preference', isDsdPath, (e) => console.error('[settings] Erreur sync DoP preference:', e))
);
