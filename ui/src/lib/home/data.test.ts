import { get } from 'svelte/store';
import { describe, expect, it } from 'vitest';
import { createHomeData } from './data';

/** A shell whose answers wait until released, each call logged. */
function heldShell(fail: string[] = []) {
	const calls: { command: string; args: Record<string, unknown>; release: () => void }[] = [];
	const call = (command: string, args: Record<string, unknown>) =>
		new Promise<unknown>((resolve, reject) => {
			const answer = () => (fail.includes(command) ? reject(new Error('refused')) : resolve(command === 'get_library_stats' ? { total_tracks: Number(args.libraryId) } : [{ path: `/${command}/${String(args.libraryId)}`, name: 'n' }]));
			calls.push({ command, args, release: answer });
		});
	const releaseAll = async () => {
		for (const c of calls.splice(0)) c.release();
		await new Promise((r) => setTimeout(r, 0));
	};
	return { call, calls, releaseAll };
}

describe('home data', () => {
	it('asks the four lists of the library, each failing alone', async () => {
		const shell = heldShell(['get_genres', 'get_mix_genres']);
		const data = createHomeData(shell.call);
		void data.load(3);
		expect(shell.calls.map((c) => [c.command, c.args])).toEqual([
			['get_library_stats', { libraryId: 3 }],
			['get_genres', { libraryId: 3 }],
			['get_mix_genres', { libraryId: 3 }],
			['get_albums', { libraryId: 3, missingCover: null }]
		]);
		await shell.releaseAll();
		const d = get(data);
		expect(d.stats).toEqual({ total_tracks: 3 });
		expect(d.genres).toBeNull();
		expect(d.mixGenres).toEqual([]);
		expect(d.albums).toHaveLength(1);
	});

	it('drops the answers of an older load; a new library first clears', async () => {
		const shell = heldShell();
		const data = createHomeData(shell.call);
		void data.load(1);
		await shell.releaseAll();
		expect(get(data).stats).toEqual({ total_tracks: 1 });
		void data.load(1);
		const older = shell.calls.splice(0);
		void data.load(1);
		for (const c of older) c.release();
		await new Promise((r) => setTimeout(r, 0));
		// The same library keeps what it showed while the newest load runs.
		expect(get(data).stats).toEqual({ total_tracks: 1 });
		void data.load(2);
		expect(get(data)).toMatchObject({ libraryId: 2, stats: null, genres: null, albums: null });
		await shell.releaseAll();
		expect(get(data).stats).toEqual({ total_tracks: 2 });
	});

	it('asks the random pick once per library', async () => {
		const shell = heldShell();
		const data = createHomeData(shell.call);
		void data.load(1);
		await shell.releaseAll();
		void data.pickRandom();
		void data.pickRandom();
		expect(shell.calls.map((c) => [c.command, c.args])).toEqual([['get_mix_tracks', { libraryId: 1, kind: 'hasard', limit: 4 }]]);
		await shell.releaseAll();
		expect(get(data).random?.map((p) => p.path)).toEqual(['/get_mix_tracks/1']);
		void data.load(2);
		void data.pickRandom();
		expect(shell.calls.filter((c) => c.command === 'get_mix_tracks').map((c) => c.args.libraryId)).toEqual([2]);
	});
});
