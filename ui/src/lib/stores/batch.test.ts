import { get } from 'svelte/store';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { installFakePage, settle, type Answer } from '$lib/testing/fake-page';

vi.mock('$app/navigation', () => ({ goto: vi.fn(() => Promise.resolve()) }));

async function load(commands: Record<string, Answer> = {}) {
	const page = installFakePage({ commands: { get_all_settings: () => ({ language: 'fr' }), ...commands } });
	vi.resetModules();
	const mod = await import('./batch');
	const { libraryContentStore } = await import('./library');
	const { viewCache } = await import('./view-cache');
	const refresh = vi.spyOn(libraryContentStore, 'refresh').mockResolvedValue(undefined);
	const invalidate = vi.spyOn(viewCache, 'invalidateDetails');
	await mod.batchStore.init();
	const state = () => get(mod.batchStore);
	return { page, ...mod, refresh, invalidate, state };
}

const report = (job_id: string, over: Record<string, unknown> = {}) => ({ job_id, total: 3, succeeded: 3, failed: 0, cancelled: false, failures: [], ...over });

afterEach(() => vi.restoreAllMocks());

describe('batchStore', () => {
	it('other jobs change nothing but drop the detail cache; only ours refresh the content', async () => {
		const { batchStore, page, state, refresh, invalidate } = await load();
		batchStore.begin('mine', 'Écriture des tags');
		page.emit('batch-progress', { job_id: 'other', done: 1, failed: 0, total: 9, current: '/x.flac' });
		page.emit('batch-done', report('other'));
		await settle();
		expect(state()).toMatchObject({ jobId: 'mine', running: true, progress: null, report: null });
		expect(invalidate).toHaveBeenCalledTimes(1);
		expect(refresh).not.toHaveBeenCalled();
		page.emit('batch-progress', { job_id: 'mine', done: 2, failed: 1, total: 3, current: '/m/b.flac' });
		page.emit('batch-done', report('mine'));
		await settle();
		expect(state()).toMatchObject({ running: false, progress: { done: 2 }, report: { job_id: 'mine' } });
		expect(invalidate).toHaveBeenCalledTimes(2);
		expect(refresh).toHaveBeenCalledTimes(1);
	});

	it('"Annulation…" until done; the report counts the files not processed', async () => {
		const { batchStore, page, state, notProcessed } = await load({ cancel_batch: () => true });
		batchStore.begin('j', 'x');
		await batchStore.cancel();
		await batchStore.cancel();
		expect(page.calls.filter((c) => c.name === 'cancel_batch')).toEqual([{ name: 'cancel_batch', args: { jobId: 'j' } }]);
		expect(state()).toMatchObject({ running: true, cancelling: true });
		page.emit('batch-done', report('j', { total: 10, succeeded: 3, cancelled: true, failures: [{ path: '/a', error: 'e' }] }));
		await settle();
		expect(state()).toMatchObject({ running: false, cancelling: false });
		expect(notProcessed(state().report!)).toBe(6);
	});

	it('a failing cancel is not shown and the batch ends normally', async () => {
		const { batchStore, page, state } = await load({
			cancel_batch: () => {
				throw 'inconnu';
			}
		});
		batchStore.begin('j', 'x');
		await batchStore.cancel();
		page.emit('batch-done', report('j'));
		await settle();
		expect(state()).toMatchObject({ running: false, report: { succeeded: 3 } });
	});

	it('a report that arrives before its job id is answered still ends the batch', async () => {
		const { batchStore, page, state, refresh } = await load();
		page.emit('batch-done', report('fast'));
		await settle();
		const done = batchStore.whenDone('fast');
		batchStore.begin('fast', 'x');
		expect(state()).toMatchObject({ running: false, report: { job_id: 'fast' } });
		await expect(done).resolves.toMatchObject({ job_id: 'fast' });
		expect(refresh).toHaveBeenCalledTimes(1);
	});

	it('a new begin replaces the report; dismiss goes back to idle; init twice listens once', async () => {
		const { batchStore, page, state } = await load();
		batchStore.begin('a', 'x', () => {});
		page.emit('batch-done', report('a'));
		await settle();
		batchStore.begin('b', 'y');
		expect(state()).toMatchObject({ jobId: 'b', label: 'y', report: null, running: true, retry: null });
		await batchStore.init();
		expect(page.listeners.get('batch-done')?.size).toBe(1);
		batchStore.dismiss();
		expect(state()).toMatchObject({ jobId: null, running: false });
		expect(batchStore.isRunning()).toBe(false);
	});

	it('retry runs on the failed paths only, from idle', async () => {
		const { batchStore, page, state } = await load();
		const retry = vi.fn();
		batchStore.begin('r', 'x', retry);
		expect(batchStore.retryFailures()).toBeUndefined();
		page.emit('batch-done', report('r', { succeeded: 1, failures: [{ path: '/b', error: 'e' }, { path: '/c', error: 'f' }] }));
		await settle();
		batchStore.retryFailures();
		expect(retry).toHaveBeenCalledWith(['/b', '/c']);
		expect(state().jobId).toBeNull();
	});

	it.each([
		['/music/a/b.flac', 'b.flac'],
		['C:\\Music\\x.mp3', 'x.mp3'],
		['plain', 'plain']
	])('fileName(%s) = %s', async (path, name) => {
		const { fileName } = await import('./batch');
		expect(fileName(path)).toBe(name);
	});
});
