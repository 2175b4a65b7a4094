import { describe, expect, it } from 'vitest';
import { deferred } from '$lib/testing/fake-page';
import { createLibraryInfo } from './library-info';

describe('libraryInfo', () => {
	it('shares a running call per command and library, and asks again once it has answered', async () => {
		const calls: string[] = [];
		const pending: ReturnType<typeof deferred>[] = [];
		const info = createLibraryInfo((command, args) => {
			calls.push(`${command}:${args.libraryId}`);
			const d = deferred();
			pending.push(d);
			return d.promise;
		});
		const a = info.dirs(1);
		const b = info.dirs(1);
		const others = [info.dirs(2), info.stats(1), info.lastScan(1)];
		expect(calls).toEqual(['get_library_dirs:1', 'get_library_dirs:2', 'get_library_stats:1', 'get_library_last_scan:1']);
		pending[0].resolve(['x']);
		expect(await a).toEqual(['x']);
		expect(await b).toEqual(['x']);
		pending[2].reject('boom');
		await expect(others[1]).rejects.toBe('boom');
		void info.dirs(1);
		void info.stats(1);
		expect(calls.slice(4)).toEqual(['get_library_dirs:1', 'get_library_stats:1']);
	});
});
