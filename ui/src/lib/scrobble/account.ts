// One scrobbling account of the selected profile as the settings show it: its status, the
// link in progress, the error under the inputs and the two-click disconnection. Switches and
// disconnections show their new state at once; when the backend refuses, the failure is told
// and the status is read again, so the page shows what the backend holds.
import { writable, type Readable } from 'svelte/store';
import type { ScrobbleService } from './errors';

export interface ScrobbleStatus {
	user_name: string;
	now_playing: boolean;
	/** Listens waiting to be sent. */
	pending: number;
	/** Last.fm: linked with the user's own API key. */
	own_key?: boolean;
}

export interface AccountState {
	status: ScrobbleStatus | null;
	connecting: boolean;
	error: string;
	/** The first click of a disconnection was given. */
	confirming: boolean;
}

type Call = <T>(command: string, args?: Record<string, unknown>) => Promise<T>;

export interface AccountDeps {
	call: Call;
	/** Tells a refused switch or disconnection. */
	refused: (failure: unknown) => void;
}

export interface ScrobbleAccount extends Readable<AccountState> {
	/** Reads the status; a failure or an empty answer is "not linked". A later read wins. */
	read(profilId: number): Promise<void>;
	/** First click: asks for confirmation; second: unlinks at once and sends the command. */
	disconnect(profilId: number): Promise<void>;
	cancelDisconnect(): void;
	/** Flips the now-playing option at once and sends it. */
	toggleNowPlaying(profilId: number): Promise<void>;
	setConnecting(on: boolean): void;
	setError(text: string): void;
	/** Forgets the status (another profile is selected). */
	reset(): void;
}

const EMPTY: AccountState = { status: null, connecting: false, error: '', confirming: false };

const isStatus = (v: unknown): v is ScrobbleStatus =>
	typeof v === 'object' && v !== null && typeof (v as ScrobbleStatus).user_name === 'string' && (v as ScrobbleStatus).user_name !== '';

export function createScrobbleAccount(service: ScrobbleService, deps: AccountDeps): ScrobbleAccount {
	const state = writable<AccountState>(EMPTY);
	let value = EMPTY;
	state.subscribe((v) => (value = v));
	const patch = (p: Partial<AccountState>) => state.set({ ...value, ...p });
	let reads = 0;

	async function read(profilId: number): Promise<void> {
		const mine = ++reads;
		let status: ScrobbleStatus | null = null;
		try {
			const answer = await deps.call<unknown>(`${service}_status`, { profilId });
			if (isStatus(answer)) status = answer;
		} catch {
			status = null;
		}
		if (mine === reads) patch({ status, confirming: false });
	}

	async function refusedThenRead(profilId: number, failure: unknown): Promise<void> {
		deps.refused(failure);
		await read(profilId);
	}

	async function disconnect(profilId: number): Promise<void> {
		if (!value.status) return;
		if (!value.confirming) return patch({ confirming: true });
		reads++;
		patch({ confirming: false, status: null });
		try {
			await deps.call(`${service}_disconnect`, { profilId });
		} catch (e) {
			await refusedThenRead(profilId, e);
		}
	}

	async function toggleNowPlaying(profilId: number): Promise<void> {
		const status = value.status;
		if (!status) return;
		const on = !status.now_playing;
		reads++;
		patch({ status: { ...status, now_playing: on } });
		try {
			await deps.call(`${service}_set_now_playing`, { profilId, on });
		} catch (e) {
			await refusedThenRead(profilId, e);
		}
	}

	return {
		subscribe: state.subscribe,
		read,
		disconnect,
		cancelDisconnect: () => patch({ confirming: false }),
		toggleNowPlaying,
		setConnecting: (on) => patch({ connecting: on }),
		setError: (error) => patch({ error }),
		reset: () => {
			reads++;
			state.set(EMPTY);
		}
	};
}
