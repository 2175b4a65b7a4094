// The updater: the shell's check, download and install behind one state, the automatic checks
// after start, and the pending update that an install needs.
import { get, readonly, writable } from 'svelte/store';
import type { DownloadEvent, UpdateOffer } from '$lib/bridge';
import type { LastCheck, UpdaterPort, UpdaterState } from '$lib/settings/updater';

/** The shell's failure when the build names no release server. */
export const NOT_CONFIGURED = 'updater_not_configured';
export const CHECK_TIMEOUT_MS = 20_000;
export const RELAUNCH_DELAY_MS = 1_500;
/** After a failed first automatic check: one more 60 s later, then a last one 600 s after that. */
export const RETRY_DELAYS_MS = [60_000, 600_000] as const;

export interface UpdaterDeps {
	check: (timeout: number) => Promise<UpdateOffer | null>;
	downloadAndInstall: (onEvent: (event: DownloadEvent) => void) => Promise<void>;
	relaunch: () => Promise<unknown>;
	/** True inside a sandbox, whose store brings the updates. */
	sandboxed: () => boolean;
	/** The failure's text with nothing to read: the translated fallback. */
	text: (key: 'updater.check_failed' | 'updater.install_failed' | 'updater.nothing_to_install') => string;
	setTimeout?: (run: () => void, ms: number) => unknown;
	clearTimeout?: (handle: unknown) => void;
}

/** How a check ended: found, up to date, failed, or not sent at all. */
export type CheckOutcome = 'maj' | 'a-jour' | 'echec' | 'not-configured' | 'skipped';

const messageOf = (e: unknown): string => {
	if (typeof e === 'string') return e;
	if (e instanceof Error) return e.message;
	if (e && typeof e === 'object' && 'message' in e) return String((e as { message: unknown }).message);
	return '';
};

/** The bar's percentage: rounded, at most 100, 0 while the total is unknown. */
export function downloadPercent(downloaded: number, total: number | null): number {
	if (!total || total <= 0) return 0;
	return Math.min(100, Math.round((downloaded * 100) / total));
}

export function createUpdater(deps: UpdaterDeps) {
	const state = writable<UpdaterState>({ kind: 'idle' });
	const lastCheck = writable<LastCheck>('jamais');
	let pending: UpdateOffer | null = null;
	let configured = true;
	const later = deps.setTimeout ?? ((run: () => void, ms: number) => setTimeout(run, ms));
	const cancel = deps.clearTimeout ?? ((handle: unknown) => clearTimeout(handle as ReturnType<typeof setTimeout>));

	async function checkForUpdate(silent = true): Promise<CheckOutcome> {
		if (deps.sandboxed() || !configured) return 'skipped';
		const kind = get(state).kind;
		if (kind === 'downloading' || kind === 'installing') return 'skipped';
		state.set({ kind: 'checking' });
		try {
			const offer = await deps.check(CHECK_TIMEOUT_MS);
			if (offer) {
				pending = offer;
				lastCheck.set('maj');
				state.set({ kind: 'available', version: offer.version, notes: offer.body ?? undefined, date: offer.date ?? undefined });
				return 'maj';
			}
			lastCheck.set('a-jour');
			state.set({ kind: 'idle' });
			return 'a-jour';
		} catch (e) {
			const message = messageOf(e);
			if (message === NOT_CONFIGURED) {
				configured = false;
				state.set({ kind: 'idle' });
				return 'not-configured';
			}
			lastCheck.set('echec');
			if (silent) {
				console.warn('[updater] check failed:', e);
				state.set({ kind: 'idle' });
			} else {
				state.set({ kind: 'error', message: message || deps.text('updater.check_failed') });
			}
			return 'echec';
		}
	}

	async function downloadAndInstall(): Promise<void> {
		const offer = pending;
		if (!offer) {
			state.set({ kind: 'error', message: deps.text('updater.nothing_to_install') });
			return;
		}
		const version = offer.version;
		state.set({ kind: 'downloading', version, downloaded: 0, total: null });
		try {
			await deps.downloadAndInstall((event) => {
				const now = get(state);
				if (event.event === 'Started') {
					state.set({ kind: 'downloading', version, downloaded: 0, total: event.data?.contentLength ?? null });
				} else if (event.event === 'Progress') {
					if (now.kind !== 'downloading') return;
					state.set({ ...now, downloaded: now.downloaded + (event.data?.chunkLength ?? 0) });
				} else if (event.event === 'Finished') {
					state.set({ kind: 'installing', version });
				}
			});
		} catch (e) {
			// The pending update stays: a later check offers it again.
			state.set({ kind: 'error', message: messageOf(e) || deps.text('updater.install_failed') });
			return;
		}
		state.set({ kind: 'ready', version });
		later(() => {
			deps.relaunch().catch((e) => console.error('[updater] relaunch failed:', e));
		}, RELAUNCH_DELAY_MS);
	}

	function dismissUpdate(): void {
		pending = null;
		state.set({ kind: 'idle' });
	}

	/**
	 * A silent check after `firstDelay`; after a failure one more 60 s later, then a last one
	 * 600 s after that. `onFirst` hears how the first check ended. The result stops what is left.
	 */
	function initUpdaterAutoCheck(firstDelay = 5_000, onFirst?: (outcome: CheckOutcome) => void): () => void {
		let handle: unknown = null;
		let stopped = false;
		const run = (attempt: number) => {
			handle = null;
			void checkForUpdate(true)
				.then((outcome) => {
					if (attempt === 0) onFirst?.(outcome);
					const delay = RETRY_DELAYS_MS[attempt];
					if (stopped || outcome !== 'echec' || get(lastCheck) !== 'echec' || delay === undefined) return;
					handle = later(() => run(attempt + 1), delay);
				})
				.catch((e) => console.warn('[updater] auto-check failed:', e));
		};
		handle = later(() => run(0), firstDelay);
		return () => {
			stopped = true;
			if (handle !== null) cancel(handle);
			handle = null;
		};
	}

	const port: UpdaterPort = {
		state: readonly(state),
		lastCheck: readonly(lastCheck),
		check: async () => {
			await checkForUpdate(false);
		},
		install: downloadAndInstall
	};

	return {
		updaterState: readonly(state),
		derniereVerification: readonly(lastCheck),
		checkForUpdate,
		downloadAndInstall,
		dismissUpdate,
		initUpdaterAutoCheck,
		port
	};
}

export type Updater = ReturnType<typeof createUpdater>;
