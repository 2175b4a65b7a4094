import { get } from 'svelte/store';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { deferred, installFakePage, settle, type Answer } from '$lib/testing/fake-page';

async function load(paths: string[], commands: Record<string, Answer> = {}) {
	const page = installFakePage({
		commands: {
			get_all_settings: () => ({ language: 'fr' }),
			read_workshop_tracks: (a) => (a.paths as string[]).map((path) => ({ path, tags: { genre: 'Old' }, cover: null, readable: true, writable: true })),
			write_tags_each: () => 'job-1',
			...commands
		}
	});
	vi.resetModules();
	const { tagWorkshop } = await import('$lib/stores/tag-workshop');
	const { batchStore } = await import('$lib/stores/batch');
	const { libraryContentStore } = await import('$lib/stores/library');
	vi.spyOn(libraryContentStore, 'refresh').mockResolvedValue(undefined);
	const write = await import('./write');
	await batchStore.init();
	await tagWorkshop.load(paths, 'Dossier');
	const ws = () => get(tagWorkshop);
	const file = (p: string) => tagWorkshop.fileOf(p)!;
	return { page, tagWorkshop, batchStore, ...write, ws, file };
}

afterEach(() => vi.restoreAllMocks());

const five = ['/m/1.flac', '/m/2.mp3', '/m/3.flac', '/m/4.mp3', '/m/5.flac'];

describe('writeWorkshop', () => {
	it('after a cancel: written, failed and unreached files each end right; an edit typed meanwhile survives', async () => {
		const { page, tagWorkshop, batchStore, writeWorkshop, ws, file } = await load(five);
		tagWorkshop.setOnSelected('genre', 'Jazz');
		const outcome = await writeWorkshop();
		expect(outcome.status).toBe('started');
		const sent = page.calls.find((c) => c.name === 'write_tags_each')!.args.items as { path: string }[];
		expect(sent.map((i) => i.path)).toEqual(five);
		expect([...ws().writing].sort()).toEqual([...five].sort());
		expect(get(batchStore)).toMatchObject({ jobId: 'job-1', running: true, label: 'Écriture des tags', retry: null });
		tagWorkshop.set('/m/1.flac', 'title', 'Typed while writing');
		tagWorkshop.set('/m/3.flac', 'genre', 'Soul');
		// Cancelled after three files, the second of which failed.
		page.emit('batch-done', { job_id: 'job-1', total: 5, succeeded: 2, cancelled: true, failures: [{ path: '/m/2.mp3', error: 'Permission refusée' }] });
		await settle();
		if (outcome.status === 'started') await outcome.done;
		expect(file('/m/1.flac')).toMatchObject({ original: { genre: 'Jazz' }, edits: { title: 'Typed while writing' } });
		expect(file('/m/2.mp3')).toMatchObject({ original: { genre: 'Old' }, edits: { genre: 'Jazz' } });
		expect(file('/m/3.flac')).toMatchObject({ original: { genre: 'Jazz' }, edits: { genre: 'Soul' } });
		for (const p of ['/m/4.mp3', '/m/5.flac']) expect(file(p)).toMatchObject({ original: { genre: 'Old' }, edits: { genre: 'Jazz' } });
		expect(ws().writing.size).toBe(0);
		expect(ws().undoCount).toBe(0);
		expect(tagWorkshop.pendingWrites().map((w) => w.path)).toEqual(five);
	});

	it('a second write while running is refused; a write request in flight does nothing', async () => {
		const answer = deferred<string>();
		const { page, tagWorkshop, writeWorkshop } = await load(five, { write_tags_each: () => answer.promise });
		tagWorkshop.setOnSelected('genre', 'Jazz');
		const first = writeWorkshop();
		await expect(writeWorkshop()).resolves.toEqual({ status: 'nothing' });
		answer.resolve('job-1');
		await first;
		await expect(writeWorkshop()).resolves.toEqual({ status: 'busy', error: "Un traitement est déjà en cours. Attendez qu'il se termine." });
		expect(page.calls.filter((c) => c.name === 'write_tags_each')).toHaveLength(1);
	});

	it('a failing write command keeps every edit and leaves the card idle', async () => {
		const { tagWorkshop, batchStore, writeWorkshop, ws } = await load(five, {
			write_tags_each: () => {
				throw 'Journal : disque plein';
			}
		});
		tagWorkshop.setOnSelected('genre', 'Jazz');
		await expect(writeWorkshop()).resolves.toEqual({ status: 'failed', error: 'Journal : disque plein' });
		expect(get(batchStore).jobId).toBeNull();
		expect(ws().writing.size).toBe(0);
		expect(tagWorkshop.pendingWrites()).toHaveLength(5);
	});

	it('nothing to write sends nothing', async () => {
		const { page, writeWorkshop } = await load(five);
		await expect(writeWorkshop()).resolves.toEqual({ status: 'nothing' });
		expect(page.calls.some((c) => c.name === 'write_tags_each')).toBe(false);
	});

	it.each([
		{ report: { succeeded: 5, failures: [] }, written: five },
		{ report: { succeeded: 0, failures: [{ path: '/m/1.flac', error: 'e' }] }, written: [] },
		{ report: { succeeded: 3, failures: [{ path: '/m/4.mp3', error: 'e' }] }, written: ['/m/1.flac', '/m/2.mp3', '/m/3.flac'] }
	])('writtenPaths %#', async ({ report, written }) => {
		const { writtenPaths } = await import('./write');
		const sent = five.map((path) => ({ path, edit: {} }));
		expect(writtenPaths(sent, { job_id: 'j', total: 5, cancelled: true, ...report })).toEqual(written);
	});
});
