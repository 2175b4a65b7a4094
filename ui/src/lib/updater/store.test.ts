import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { get } from 'svelte/store';
import type { DownloadEvent, UpdateOffer } from '$lib/bridge';
import { deferred } from '$lib/testing/fake-page';
import { createUpdater, downloadPercent, NOT_CONFIGURED, type UpdaterDeps } from './store';

const offer: UpdateOffer = { version: '0.4.4', body: 'Corrections', date: '2026-12-20T09:00:00Z' };

function setup(overrides: Partial<UpdaterDeps> = {}) {
	const deps = {
		check: vi.fn<UpdaterDeps['check']>(async () => null),
		downloadAndInstall: vi.fn<UpdaterDeps['downloadAndInstall']>(async () => {}),
		relaunch: vi.fn(async () => null),
		sandboxed: () => false,
		text: (key: string) => `[${key}]`,
		...overrides
	} satisfies UpdaterDeps;
	return { deps, updater: createUpdater(deps) };
}

beforeEach(() => {
	vi.useFakeTimers();
	vi.spyOn(console, 'warn').mockImplementation(() => {});
	vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
	vi.useRealTimers();
	vi.restoreAllMocks();
});

describe('checks', () => {
	it('an update found is pending and available; none is idle and up to date', async () => {
		const { deps, updater } = setup({ check: vi.fn(async () => offer) });
		await expect(updater.checkForUpdate()).resolves.toBe('maj');
		expect(deps.check).toHaveBeenCalledWith(20_000);
		expect(get(updater.updaterState)).toEqual({ kind: 'available', version: '0.4.4', notes: 'Corrections', date: '2026-12-20T09:00:00Z' });
		expect(get(updater.derniereVerification)).toBe('maj');
		deps.check.mockResolvedValue(null);
		await updater.checkForUpdate();
		expect(get(updater.updaterState)).toEqual({ kind: 'idle' });
		expect(get(updater.derniereVerification)).toBe('a-jour');
	});

	it('a silent failure stays idle; a manual one shows its text, or the fallback', async () => {
		const { updater, deps } = setup({ check: vi.fn(() => Promise.reject('serveur injoignable')) });
		await updater.checkForUpdate(true);
		expect(get(updater.updaterState)).toEqual({ kind: 'idle' });
		expect(get(updater.derniereVerification)).toBe('echec');
		expect(console.warn).toHaveBeenCalledWith('[updater] check failed:', 'serveur injoignable');
		await updater.checkForUpdate(false);
		expect(get(updater.updaterState)).toEqual({ kind: 'error', message: 'serveur injoignable' });
		deps.check.mockRejectedValue(null);
		await updater.checkForUpdate(false);
		expect(get(updater.updaterState)).toEqual({ kind: 'error', message: '[updater.check_failed]' });
	});

	it('a build without a server keeps the never-checked state and sends no more checks', async () => {
		const { updater, deps } = setup({ check: vi.fn(() => Promise.reject(NOT_CONFIGURED)) });
		await expect(updater.checkForUpdate(false)).resolves.toBe('not-configured');
		expect(get(updater.updaterState)).toEqual({ kind: 'idle' });
		expect(get(updater.derniereVerification)).toBe('jamais');
		await expect(updater.checkForUpdate(false)).resolves.toBe('skipped');
		expect(deps.check).toHaveBeenCalledTimes(1);
	});

	it('sends nothing in a sandbox or while downloading', async () => {
		const sandboxed = setup({ sandboxed: () => true });
		await expect(sandboxed.updater.checkForUpdate(false)).resolves.toBe('skipped');
		expect(sandboxed.deps.check).not.toHaveBeenCalled();

		const install = deferred<void>();
		const { updater, deps } = setup({ check: vi.fn(async () => offer), downloadAndInstall: vi.fn(() => install.promise) });
		await updater.checkForUpdate();
		void updater.downloadAndInstall();
		await expect(updater.checkForUpdate(false)).resolves.toBe('skipped');
		expect(deps.check).toHaveBeenCalledTimes(1);
		install.resolve();
	});
});

describe('automatic checks', () => {
	it('with the server unreachable: at 5, 65 and 665 s, then none, and no banner state', async () => {
		const { updater, deps } = setup({ check: vi.fn(() => Promise.reject('injoignable')) });
		const seen = new Set<string>();
		updater.updaterState.subscribe((s) => seen.add(s.kind));
		const first = vi.fn();
		updater.initUpdaterAutoCheck(5_000, first);
		const at: number[] = [];
		deps.check.mockImplementation(() => {
			at.push(Date.now());
			return Promise.reject('injoignable');
		});
		const start = Date.now();
		await vi.advanceTimersByTimeAsync(4_999);
		expect(at).toEqual([]);
		await vi.advanceTimersByTimeAsync(2 * 3600_000);
		expect(at.map((t) => t - start)).toEqual([5_000, 65_000, 665_000]);
		expect(first).toHaveBeenCalledWith('echec');
		expect([...seen].sort()).toEqual(['checking', 'idle']);
	});

	it.each<[string, () => Promise<UpdateOffer | null>]>([
		['found', async () => offer],
		['up to date', async () => null],
		['not configured', () => Promise.reject(NOT_CONFIGURED)]
	])('stops after a first check that is %s', async (_, check) => {
		const { updater, deps } = setup({ check: vi.fn(check) });
		updater.initUpdaterAutoCheck(5_000);
		await vi.advanceTimersByTimeAsync(2 * 3600_000);
		expect(deps.check).toHaveBeenCalledTimes(1);
	});

	it('in a sandbox sends nothing at all', async () => {
		const { updater, deps } = setup({ sandboxed: () => true });
		updater.initUpdaterAutoCheck(5_000);
		await vi.advanceTimersByTimeAsync(2 * 3600_000);
		expect(deps.check).not.toHaveBeenCalled();
	});
});

describe('install', () => {
	it('follows Started without a length, Progress and Finished, then restarts 1.5 s after success', async () => {
		const steps: ((emit: (e: DownloadEvent) => void) => void)[] = [];
		const done = deferred<void>();
		const { updater, deps } = setup({
			check: vi.fn(async () => offer),
			downloadAndInstall: vi.fn((onEvent) => {
				steps.push(onEvent);
				return done.promise;
			})
		});
		await updater.checkForUpdate();
		const installing = updater.downloadAndInstall();
		expect(get(updater.updaterState)).toEqual({ kind: 'downloading', version: '0.4.4', downloaded: 0, total: null });
		const emit = steps[0];
		emit({ event: 'Started', data: {} });
		emit({ event: 'Progress', data: { chunkLength: 1000 } });
		emit({ event: 'Progress', data: { chunkLength: 24 } });
		expect(get(updater.updaterState)).toEqual({ kind: 'downloading', version: '0.4.4', downloaded: 1024, total: null });
		emit({ event: 'Started', data: { contentLength: 4096 } });
		expect(get(updater.updaterState)).toMatchObject({ downloaded: 0, total: 4096 });
		emit({ event: 'Finished' });
		expect(get(updater.updaterState)).toEqual({ kind: 'installing', version: '0.4.4' });
		done.resolve();
		await installing;
		expect(get(updater.updaterState)).toEqual({ kind: 'ready', version: '0.4.4' });
		await vi.advanceTimersByTimeAsync(1_499);
		expect(deps.relaunch).not.toHaveBeenCalled();
		await vi.advanceTimersByTimeAsync(1);
		expect(deps.relaunch).toHaveBeenCalledTimes(1);
	});

	it('a failed restart stays ready', async () => {
		const { updater, deps } = setup({ check: vi.fn(async () => offer), relaunch: vi.fn(() => Promise.reject('exec')) });
		await updater.checkForUpdate();
		await updater.downloadAndInstall();
		await vi.advanceTimersByTimeAsync(1_500);
		await vi.advanceTimersByTimeAsync(0);
		expect(deps.relaunch).toHaveBeenCalled();
		expect(get(updater.updaterState)).toEqual({ kind: 'ready', version: '0.4.4' });
		expect(console.error).toHaveBeenCalledWith('[updater] relaunch failed:', 'exec');
	});

	it('a failure shows its text and keeps the pending update; without one nothing is installed', async () => {
		const { updater, deps } = setup({
			check: vi.fn(async () => offer),
			downloadAndInstall: vi.fn(() => Promise.reject('mise à jour refusée : signature invalide'))
		});
		await updater.downloadAndInstall();
		expect(get(updater.updaterState)).toEqual({ kind: 'error', message: '[updater.nothing_to_install]' });
		await updater.checkForUpdate();
		await updater.downloadAndInstall();
		expect(get(updater.updaterState)).toEqual({ kind: 'error', message: 'mise à jour refusée : signature invalide' });
		deps.downloadAndInstall.mockRejectedValueOnce(undefined);
		await updater.downloadAndInstall();
		expect(get(updater.updaterState)).toEqual({ kind: 'error', message: '[updater.install_failed]' });
		deps.downloadAndInstall.mockResolvedValue();
		await updater.downloadAndInstall();
		expect(get(updater.updaterState)).toEqual({ kind: 'ready', version: '0.4.4' });
	});

	it('dismissing forgets the pending update', async () => {
		const { updater } = setup({ check: vi.fn(async () => offer) });
		await updater.checkForUpdate();
		updater.dismissUpdate();
		expect(get(updater.updaterState)).toEqual({ kind: 'idle' });
		await updater.downloadAndInstall();
		expect(get(updater.updaterState)).toEqual({ kind: 'error', message: '[updater.nothing_to_install]' });
	});
});

describe('downloadPercent', () => {
	it.each<[number, number | null, number]>([
		[0, null, 0],
		[500, null, 0],
		[0, 0, 0],
		[1, 3, 33],
		[2, 3, 67],
		[3, 3, 100],
		[5, 3, 100]
	])('%d of %s is %d %', (done, total, percent) => {
		expect(downloadPercent(done, total)).toBe(percent);
	});
});
