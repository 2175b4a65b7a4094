// Waiting for the Last.fm authorisation: `lastfm_finish` one call at a time, the next one
// POLL_MS after the last answer, until a user name, a failure or the expiry. The poll belongs
// to the profile it started for; stopping it tells the backend to forget the request, and an
// answer that arrives after the stop is dropped.

export const POLL_MS = 3000;
export const EXPIRY_MS = 600_000;

export interface PollClock {
	now(): number;
	setTimeout(fn: () => void, ms: number): unknown;
	clearTimeout(handle: unknown): void;
}

export const systemClock: PollClock = {
	now: () => Date.now(),
	setTimeout: (fn, ms) => setTimeout(fn, ms),
	clearTimeout: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>)
};

type Call = <T>(command: string, args?: Record<string, unknown>) => Promise<T>;

export type PollEnd = { linked: string } | { failure: unknown };

export interface LastfmPoll {
	/** Starts waiting for `profilId` (after `lastfm_begin` answered); a running poll is stopped first. */
	start(profilId: number, onEnd: (end: PollEnd) => void): void;
	/** Stops a running poll and sends `lastfm_cancel` for its profile; nothing when none runs. */
	cancel(): void;
	/** The profile waited for, or null. */
	readonly profilId: number | null;
}

export function createLastfmPoll(call: Call, clock: PollClock = systemClock): LastfmPoll {
	let run = 0;
	let profil: number | null = null;
	let timer: unknown = null;

	function halt(): void {
		run++;
		profil = null;
		if (timer !== null) clock.clearTimeout(timer);
		timer = null;
	}

	function start(profilId: number, onEnd: (end: PollEnd) => void): void {
		if (profil !== null) cancel();
		const mine = ++run;
		const began = clock.now();
		profil = profilId;
		const end = (result: PollEnd) => {
			halt();
			onEnd(result);
		};
		const tick = () => {
			timer = null;
			if (clock.now() - began > EXPIRY_MS) return end({ failure: 'expired' });
			call<string | null>('lastfm_finish', { profilId }).then(
				(user) => {
					if (mine !== run) return;
					if (typeof user === 'string' && user !== '') end({ linked: user });
					else timer = clock.setTimeout(tick, POLL_MS);
				},
				(e) => {
					if (mine === run) end({ failure: e });
				}
			);
		};
		timer = clock.setTimeout(tick, POLL_MS);
	}

	function cancel(): void {
		const was = profil;
		if (was === null) return;
		halt();
		call('lastfm_cancel', { profilId: was }).catch(() => {});
	}

	return {
		start,
		cancel,
		get profilId() {
			return profil;
		}
	};
}
