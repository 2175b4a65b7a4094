import { get } from 'svelte/store';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { deferred, installFakePage, settle, type Answer } from '$lib/testing/fake-page';

async function load(commands: Record<string, Answer> = {}) {
	const page = installFakePage({ commands });
	vi.resetModules();
	const pins = await import('./pins');
	return { page, ...pins };
}

const album = (id: string, title = 'A') => ({ kind: 'album', id, title, subtitle: null, cover: null });

afterEach(() => vi.restoreAllMocks());

describe('pinsStore', () => {
	it('keeps only the newest answer', async () => {
		const first = deferred<unknown>();
		const answers: Record<number, unknown> = { 2: [album('b')] };
		const { pinsStore } = await load({
			get_library_pins: (a) => (a.libraryId === 1 ? first.promise : answers[a.libraryId as number])
		});
		const older = pinsStore.load(1);
		await pinsStore.load(2);
		first.resolve([album('a')]);
		await older;
		expect(get(pinsStore)).toEqual({ libraryId: 2, pins: [album('b')] });
	});

	it('empties without a library and on an empty answer; a failure is a console line', async () => {
		const err = vi.spyOn(console, 'error').mockImplementation(() => {});
		let answer: unknown = null;
		const { pinsStore } = await load({
			get_library_pins: () => {
				if (answer === 'fail') throw 'boom';
				return answer;
			}
		});
		await pinsStore.load(3);
		expect(get(pinsStore)).toEqual({ libraryId: 3, pins: [] });
		answer = 'fail';
		await pinsStore.load(3);
		expect(err).toHaveBeenCalledWith('Épingles :', 'boom');
		await pinsStore.load(null);
		expect(get(pinsStore)).toEqual({ libraryId: null, pins: [] });
	});

	it('setPinned calls the command of its kind and reloads only the held library', async () => {
		const { page, pinsStore, isPinned } = await load({
			get_library_pins: () => [album('x')],
			pin_album: () => null,
			unpin_artist: () => null
		});
		await pinsStore.load(1);
		await pinsStore.setPinned('album', 1, 'x', true);
		await pinsStore.setPinned('artist', 9, 'y', false);
		await settle();
		const names = page.calls.map((c) => c.name);
		expect(names).toEqual(['get_library_pins', 'pin_album', 'get_library_pins', 'unpin_artist']);
		expect(page.calls[1].args).toEqual({ libraryId: 1, albumId: 'x' });
		expect(page.calls[3].args).toEqual({ libraryId: 9, artistId: 'y' });
		expect(isPinned(get(pinsStore), 'album', 'x')).toBe(true);
		expect(isPinned(get(pinsStore), 'artist', 'x')).toBe(false);
	});
});

describe('title hue', () => {
	const cases: [string, number][] = [
		['', 0],
		['A', 65],
		['Ab', (65 * 31 + 98) % 360],
		// the running value wraps past 2^32 before the modulo
		['Kind of Blue', 295]
	];
	it('h·31 + code, unsigned 32-bit, mod 360', async () => {
		const { titleHue } = await load();
		for (const [title, want] of cases) expect(titleHue(title), title).toBe(want);
	});
});
