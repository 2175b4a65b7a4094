import { beforeEach, describe, expect, it, vi } from 'vitest';

const invoke = vi.fn();
vi.mock('$lib/bridge', () => ({ invoke: (...args: unknown[]) => invoke(...args) }));

const { currentLine, parseLrc } = await import('./lrc');
const { fetchLyrics, refreshLyrics } = await import('./fetch');

describe('parseLrc', () => {
	it.each([
		['[01:02.5]a', [62_500]],
		['[01:02.05]a', [62_050]],
		['[01:02.005]a', [62_005]],
		['[01:02:50]a', [62_500]],
		['[1:02]a', [62_000]],
		['[00:20]b\n[00:10]a', [10_000, 20_000]],
		['[offset:+500]\n[00:01.00]a', [1_500]],
		['[OFFSET: -2000 ]\n[00:01.00]a\n[00:05.00]b', [0, 3_000]]
	])('%j gives %j', (text, times) => expect(parseLrc(text).map((l) => l.time)).toEqual(times));

	it('repeats a text for each of its stamps, skips tags and stampless lines, keeps equal times in order', () => {
		const text = '[ar:Lune]\n[ti:Bleu]\nno stamp here\n\r\n  [00:10][00:20] twice \r\n[00:10]second at ten\n[00:30]';
		expect(parseLrc(text)).toEqual([
			{ time: 10_000, text: 'twice' },
			{ time: 10_000, text: 'second at ten' },
			{ time: 20_000, text: 'twice' },
			{ time: 30_000, text: '' }
		]);
		expect(parseLrc('')).toEqual([]);
		expect(parseLrc('plain words\nonly')).toEqual([]);
	});
});

describe('currentLine', () => {
	const lines = parseLrc('[00:01]a\n[00:02]b\n[00:04]c');
	it.each([
		[0, -1],
		[999, -1],
		[1000, 0],
		[3999, 1],
		[4000, 2],
		[99_000, 2]
	])('at %d ms is %d', (ms, index) => expect(currentLine(lines, ms)).toBe(index));
	it('is −1 without lines', () => expect(currentLine([], 5000)).toBe(-1));
});

describe('fetching', () => {
	beforeEach(() => invoke.mockReset());

	it('shares one request per path while it is in flight; a refresh bypasses it', async () => {
		let answer!: (v: unknown) => void;
		invoke.mockImplementation(() => new Promise((r) => (answer = r)));
		const a = fetchLyrics('/m/a.flac');
		const b = fetchLyrics('/m/a.flac');
		expect(invoke).toHaveBeenCalledTimes(1);
		answer({ source: 'sidecar', plain: 'x', synced: null });
		expect(await a).toEqual(await b);
		invoke.mockResolvedValue(null);
		await fetchLyrics('/m/a.flac');
		expect(invoke).toHaveBeenCalledTimes(2);
		const pending = fetchLyrics('/m/b.flac');
		await refreshLyrics('/m/b.flac');
		await pending;
		expect(invoke.mock.calls.slice(2).map((c) => c[0])).toEqual(['get_lyrics', 'refresh_lyrics']);
	});
});
