// The station that plays live: its tuning, the status poll, pause and the way back to live.
import { get, writable } from 'svelte/store';
import { errorText, invoke } from '$lib/bridge';
import { findSaved, stationOf, type Station } from '$lib/radios/types';
import { t } from './locale';
import { player } from './player';
import { podcastQueue } from './podcast-queue';
import { profilSelector } from './profiles';
import { radioStore, wireStation, type RadioStore } from './radios';
import { toasts } from './toasts';

export type RadioStatus = 'connecting' | 'playing' | 'paused' | 'error';

export interface RadioPlayerState {
	station: Station | null;
	logoPath: string | null;
	/** The saved station's id, or null for an unsaved one. */
	radioId: number | null;
	status: RadioStatus;
	title: string | null;
	behindSecs: number;
	bitrate: number | null;
}

interface LiveStatus {
	title: string | null;
	bitrate: number;
	behind_secs: number;
	paused: boolean;
}

export const RADIO_IDLE: RadioPlayerState = Object.freeze({
	station: null,
	logoPath: null,
	radioId: null,
	status: 'connecting',
	title: null,
	behindSecs: 0,
	bitrate: null
});

export const RADIO_POLL_MS = 1000;

export interface RadioTimers {
	setTimeout(fn: () => void, ms: number): unknown;
	clearTimeout(handle: unknown): void;
}

const realTimers: RadioTimers = {
	setTimeout: (fn, ms) => setTimeout(fn, ms),
	clearTimeout: (h) => clearTimeout(h as ReturnType<typeof setTimeout>)
};

type Call = <T>(command: string, args?: Record<string, unknown>) => Promise<T>;

export interface RadioPlayerOptions {
	call?: Call;
	timers?: RadioTimers;
	stations?: Pick<RadioStore, 'get'>;
}

export function createRadioPlayer({ call = invoke, timers = realTimers, stations = radioStore }: RadioPlayerOptions = {}) {
	const state = writable<RadioPlayerState>(RADIO_IDLE);
	let value = RADIO_IDLE;
	state.subscribe((v) => (value = v));
	let playNumber = 0;
	let pollNumber = 0;
	let pollTimer: unknown = null;

	const patch = (fields: Partial<RadioPlayerState>) => state.set({ ...value, ...fields });
	const failed = (key: string, e?: unknown) =>
		toasts.push({ type: 'error', title: get(t)(key), ...(e === undefined ? {} : { message: errorText(e) }) });

	function stopPoll(): void {
		pollNumber++;
		if (pollTimer !== null) timers.clearTimeout(pollTimer);
		pollTimer = null;
	}

	function startPoll(): void {
		stopPoll();
		const mine = pollNumber;
		const tick = async () => {
			pollTimer = null;
			try {
				const live = await call<LiveStatus | null>('radio_status');
				if (mine !== pollNumber || !value.station || !live) return;
				const fields: Partial<RadioPlayerState> = { behindSecs: live.behind_secs ?? 0 };
				if (value.status === 'playing' || value.status === 'paused') fields.status = live.paused ? 'paused' : 'playing';
				if (live.title) fields.title = live.title;
				if (live.bitrate) fields.bitrate = live.bitrate;
				patch(fields);
			} catch {
				// The next poll asks again.
			} finally {
				if (mine === pollNumber) pollTimer = timers.setTimeout(tick, RADIO_POLL_MS);
			}
		};
		pollTimer = timers.setTimeout(tick, RADIO_POLL_MS);
	}

	function reset(): void {
		playNumber++;
		stopPoll();
		state.set(RADIO_IDLE);
	}

	async function play(station: Station, logoPath?: string | null, radioId?: number | null): Promise<void> {
		const mine = ++playNumber;
		stopPoll();
		const saved = findSaved(stations.get().radios, station);
		state.set({
			...RADIO_IDLE,
			station,
			logoPath: logoPath ?? saved?.logo_path ?? null,
			radioId: radioId ?? saved?.id ?? null,
			bitrate: station.bitrate ?? null
		});
		player.update({ status: 'idle', isPreparing: false, shownPosition: 0, backendPosition: 0 });
		podcastQueue.detach();
		try {
			const profilId = get(profilSelector).profilSelected?.id ?? null;
			if (profilId === null) throw 'aucun profil';
			await call('radio_play', { profilId, station: wireStation(station), radioId: value.radioId });
			if (mine !== playNumber) return;
			patch({ status: 'playing' });
			startPoll();
		} catch (e) {
			if (mine !== playNumber) return;
			patch({ status: 'error' });
			failed('radios.error_play', e);
		}
	}

	/** Plays the saved station `step` places from the playing one, wrapping around. */
	function step(by: 1 | -1): Promise<void> | void {
		const saved = stations.get().radios;
		if (saved.length === 0) return;
		const at = value.station ? saved.findIndex((s) => s.id === value.radioId || findSaved([s], value.station!)) : -1;
		const index = at < 0 ? (by > 0 ? 0 : saved.length - 1) : (at + by + saved.length) % saved.length;
		const next = saved[index];
		return play(stationOf(next), next.logo_path, next.id);
	}

	return {
		subscribe: state.subscribe,
		get: (): RadioPlayerState => value,
		isActive: (): boolean => value.station !== null,
		isPlaying: (): boolean => value.station !== null && value.status === 'playing',
		play,
		async toggle(): Promise<void> {
			const { station, status, logoPath, radioId } = value;
			if (!station || status === 'connecting') return;
			if (status === 'error') return play(station, logoPath, radioId);
			const mine = playNumber;
			await call('pause_play').catch(() => {});
			if (mine !== playNumber || (value.status !== 'playing' && value.status !== 'paused')) return;
			patch({ status: value.status === 'playing' ? 'paused' : 'playing' });
		},
		async goLive(): Promise<void> {
			if (!value.station) return;
			const mine = playNumber;
			try {
				await call('radio_go_live');
			} catch (e) {
				failed('radios.error_play', e);
				return;
			}
			if (mine === playNumber) patch({ status: 'playing', behindSecs: 0 });
		},
		stop(): void {
			reset();
			call('radio_stop').catch(() => {});
		},
		/** Lets go of the station without telling the backend (a track starts). */
		detach(): void {
			if (value.station) reset();
		},
		/** The stream ended under the station. */
		onEnded(): void {
			stopPoll();
			patch({ status: 'error' });
			failed('radios.lost');
		},
		next: () => step(1),
		prev: () => step(-1)
	};
}

export const radioPlayer = createRadioPlayer();
export type RadioPlayer = typeof radioPlayer;
