import { describe, expect, it } from 'vitest';
import { allLiked, toggleAllLiked } from './like-all';

function hooks(liked: string[]) {
	const set = new Set(liked);
	const calls: string[] = [];
	return {
		set,
		calls,
		hooks: {
			isLiked: (p: string) => set.has(p),
			toggleLike: async (p: string) => {
				calls.push(p);
				if (set.has(p)) set.delete(p);
				else set.add(p);
			}
		}
	};
}

describe('like all', () => {
	it('likes the others when some are not liked', async () => {
		const h = hooks(['a']);
		expect(allLiked(['a', 'b', 'c'], h.hooks.isLiked)).toBe(false);
		expect(await toggleAllLiked(['a', 'b', 'c'], h.hooks)).toBe('added');
		expect(h.calls).toEqual(['b', 'c']);
	});

	it('removes all when all are liked', async () => {
		const h = hooks(['a', 'b']);
		expect(await toggleAllLiked(['a', 'b'], h.hooks)).toBe('removed');
		expect([...h.set]).toEqual([]);
	});

	it('does nothing without tracks or hooks', async () => {
		expect(allLiked([], () => true)).toBe(false);
		expect(await toggleAllLiked([], hooks([]).hooks)).toBe(null);
		expect(await toggleAllLiked(['a'], {})).toBe(null);
	});
});
