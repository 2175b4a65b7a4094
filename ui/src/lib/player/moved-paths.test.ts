import { describe, expect, it } from 'vitest';
import { movedPath, pathMapper, readMovedPaths } from './moved-paths';

describe('moved paths', () => {
	const moves = readMovedPaths({
		files: [
			['/m/a.flac', '/m/b.flac'],
			['/m/b.flac', '/m/c.flac'],
			['bad'],
			[1, 2]
		],
		folders: [
			['/old/', '/new'],
			['/x', '/']
		]
	});

	it.each([
		['/m/a.flac', '/m/b.flac'],
		['/m/b.flac', '/m/c.flac'],
		['/m/z.flac', null],
		['/old/d/t.flac', '/new/d/t.flac'],
		['/older/t.flac', null],
		['/old', null],
		['/x/t.flac', '/t.flac']
	])('%s is now at %s', (path, now) => {
		expect(movedPath(moves, path)).toBe(now);
	});

	it('reads only well-formed pairs, and nothing from a malformed payload', () => {
		expect(moves.files).toHaveLength(2);
		expect(readMovedPaths(null)).toEqual({ files: [], folders: [] });
		expect(pathMapper(readMovedPaths('x'))).toBeNull();
	});
});
