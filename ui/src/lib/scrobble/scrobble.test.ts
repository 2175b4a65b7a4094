import { get } from 'svelte/store';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { translator } from '$lib/i18n';
import { createScrobbleAccount, type ScrobbleStatus } from './account';
import { profilePage } from './addresses';
import { scrobbleErrorText } from './errors';
import { createLastfmPoll, EXPIRY_MS, POLL_MS, systemClock, type PollEnd } from './lastfm-poll';

const fr = translator('fr');

describe('failure texts', () => {
	it.each([
		['listenbrainz', 'unreachable', 'ListenBrainz est injoignable. Vérifiez la connexion et réessayez.'],
		['listenbrainz', 'token_refused', 'Jeton refusé par ListenBrainz. Recopiez-le depuis votre compte.'],
		['listenbrainz', { message: 'no_account' }, "ListenBrainz n'a pas renvoyé de compte pour ce jeton."],
		['listenbrainz', 'expired', 'expired'],
		['lastfm', 'unreachable', 'Last.fm est injoignable. Vérifiez la connexion et réessayez.'],
		['lastfm', new Error('bad_key'), "Clé d'API ou secret refusé par Last.fm. Recopiez-les depuis votre compte d'API."],
		['lastfm', 'expired', "L'autorisation a expiré ou a été refusée. Recommencez."],
		['lastfm', 'no_key', "Aucune clé d'API\u00a0: renseignez la vôtre."],
		['lastfm', 'token_refused', 'token_refused'],
		['lastfm', 'Last.fm 29 : Rate limit exceeded', 'Last.fm 29 : Rate limit exceeded']
	] as const)('%s %j reads %j', (service, failure, text) => {
		expect(scrobbleErrorText(service, failure, fr)).toBe(text);
	});

	it('profile pages carry the user name encoded', () => {
		expect(profilePage('listenbrainz', 'ana sol/é')).toBe('https://listenbrainz.org/user/ana%20sol%2F%C3%A9');
		expect(profilePage('lastfm', 'a&b')).toBe('https://www.last.fm/user/a%26b');
	});
});

describe('Last.fm poll', () => {
	beforeEach(() => vi.useFakeTimers());
	afterEach(() => vi.useRealTimers());

	/** A backend whose `lastfm_finish` answers `answer(call number)` after `delay` ms. */
	function backend(answer: (n: number) => string | null, delay = 0) {
		const calls: [string, unknown][] = [];
		let running = 0;
		let most = 0;
		const call = vi.fn(<T>(command: string, args?: Record<string, unknown>): Promise<T> => {
			calls.push([command, args]);
			if (command !== 'lastfm_finish') return Promise.resolve(null as T);
			const n = calls.filter(([c]) => c === 'lastfm_finish').length;
			if (delay === 0) return Promise.resolve(answer(n) as T);
			running++;
			most = Math.max(most, running);
			return new Promise<T>((resolve) =>
				setTimeout(() => {
					running--;
					resolve(answer(n) as T);
				}, delay)
			);
		});
		const ends: PollEnd[] = [];
		const poll = createLastfmPoll(call, systemClock);
		return { calls, call, ends, poll, finishes: () => calls.filter(([c]) => c === 'lastfm_finish').length, most: () => most };
	}

	it('an approval after five minutes links at the next poll', async () => {
		const start = Date.now();
		const b = backend(() => (Date.now() - start >= 300_000 ? 'ana' : null));
		b.poll.start(7, (end) => b.ends.push(end));
		await vi.advanceTimersByTimeAsync(300_000 - 1);
		expect(b.ends).toEqual([]);
		await vi.advanceTimersByTimeAsync(POLL_MS);
		expect(b.ends).toEqual([{ linked: 'ana' }]);
		expect(b.finishes()).toBe(100);
		expect(b.calls.every(([, args]) => (args as { profilId: number }).profilId === 7)).toBe(true);
		await vi.advanceTimersByTimeAsync(60_000);
		expect(b.finishes()).toBe(100);
		expect(b.poll.profilId).toBeNull();
	});

	it('ten minutes without approval give the expiry and no more calls', async () => {
		const b = backend(() => null);
		b.poll.start(1, (end) => b.ends.push(end));
		await vi.advanceTimersByTimeAsync(EXPIRY_MS + POLL_MS);
		expect(b.finishes()).toBe(EXPIRY_MS / POLL_MS);
		expect(b.ends).toHaveLength(1);
		const end = b.ends[0] as { failure: unknown };
		expect(scrobbleErrorText('lastfm', end.failure, fr)).toBe("L'autorisation a expiré ou a été refusée. Recommencez.");
		await vi.advanceTimersByTimeAsync(120_000);
		expect(b.finishes()).toBe(EXPIRY_MS / POLL_MS);
		expect(b.calls.some(([c]) => c === 'lastfm_cancel')).toBe(false);
	});

	it('a slow answer is never doubled: the next call waits for it, then 3 s', async () => {
		const b = backend(() => null, 5000);
		b.poll.start(1, (end) => b.ends.push(end));
		await vi.advanceTimersByTimeAsync(80_000);
		expect(b.most()).toBe(1);
		expect(b.finishes()).toBe(10);
	});

	it('a cancel sends lastfm_cancel for its profile and drops the answer in flight', async () => {
		const b = backend(() => 'ana', 5000);
		b.poll.start(3, (end) => b.ends.push(end));
		await vi.advanceTimersByTimeAsync(POLL_MS + 1000);
		expect(b.finishes()).toBe(1);
		// Another profile's poll ends the first one.
		b.poll.start(4, (end) => b.ends.push(end));
		expect(b.calls.at(-1)).toEqual(['lastfm_cancel', { profilId: 3 }]);
		b.poll.cancel();
		expect(b.calls.at(-1)).toEqual(['lastfm_cancel', { profilId: 4 }]);
		await vi.advanceTimersByTimeAsync(30_000);
		expect(b.ends).toEqual([]);
		expect(b.finishes()).toBe(1);
		b.poll.cancel();
		expect(b.calls.filter(([c]) => c === 'lastfm_cancel')).toHaveLength(2);
	});

	it('a failed finish ends the poll with it', async () => {
		const call = vi.fn(<T>(command: string) => (command === 'lastfm_finish' ? Promise.reject('bad_key') : Promise.resolve(null as T)));
		const ends: PollEnd[] = [];
		createLastfmPoll(call, systemClock).start(1, (end) => ends.push(end));
		await vi.advanceTimersByTimeAsync(30_000);
		expect(ends).toEqual([{ failure: 'bad_key' }]);
		expect(call).toHaveBeenCalledTimes(1);
	});
});

describe('account switches and disconnection', () => {
	const LINKED: ScrobbleStatus = { user_name: 'ana', now_playing: true, pending: 12 };

	it.each([
		['disconnect', 'listenbrainz', async (a: ReturnType<typeof createScrobbleAccount>) => (await a.disconnect(1), a.disconnect(1)), null],
		['now playing', 'lastfm', (a: ReturnType<typeof createScrobbleAccount>) => a.toggleNowPlaying(1), { ...LINKED, now_playing: false }]
	] as const)('a refused %s shows the new state at once, then the error and the backend state', async (_, service, act, shown) => {
		const refused = vi.fn();
		const commands: string[] = [];
		const call = vi.fn(<T>(command: string): Promise<T> => {
			commands.push(command);
			if (command.endsWith('_status')) return Promise.resolve(LINKED as T);
			return Promise.reject('database is locked');
		});
		const account = createScrobbleAccount(service, { call, refused });
		await account.read(1);
		expect(get(account).status).toEqual(LINKED);
		const done = act(account);
		await Promise.resolve();
		expect(get(account).status).toEqual(shown);
		await done;
		expect(refused).toHaveBeenCalledWith('database is locked');
		expect(get(account)).toMatchObject({ status: LINKED, confirming: false });
		expect(commands.at(-1)).toBe(`${service}_status`);
	});

	it('the first click asks, cancel returns, the second unlinks; a failing read is not linked', async () => {
		const call = vi.fn(<T>(command: string): Promise<T> => (command.endsWith('_status') ? Promise.resolve(LINKED as T) : Promise.resolve(null as T)));
		const account = createScrobbleAccount('lastfm', { call, refused: vi.fn() });
		await account.read(1);
		await account.disconnect(1);
		expect(get(account).confirming).toBe(true);
		account.cancelDisconnect();
		expect(get(account)).toMatchObject({ confirming: false, status: LINKED });
		await account.disconnect(1);
		await account.disconnect(1);
		expect(get(account).status).toBeNull();
		expect(call).toHaveBeenLastCalledWith('lastfm_disconnect', { profilId: 1 });

		const failing = createScrobbleAccount('lastfm', { call: () => Promise.reject('no such table'), refused: vi.fn() });
		await failing.read(1);
		expect(get(failing).status).toBeNull();
	});
});
