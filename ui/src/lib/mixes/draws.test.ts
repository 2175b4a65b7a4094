import { get } from 'svelte/store';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { MixDescription, MixSource } from './describe';

const bridge = vi.hoisted(() => ({ invoke: vi.fn(), errorText: (e: unknown) => String(e) }));
vi.mock('$lib/bridge', () => bridge);

type Draws = typeof import('./draws');
let draws: Draws;

const mix = (key: string, source: MixSource = { kind: 'genre', genre: key }): MixDescription => ({ key, kind: 'k', name: key, help: '', hue: 0, source });

// Local noon of a day of March 2024, so that time zones do not move the date.
const day = (n: number) => () => new Date(2024, 2, n, 12, 0, 0);

let calls = 0;

beforeEach(async () => {
	vi.resetModules();
	calls = 0;
	bridge.invoke.mockReset();
	bridge.invoke.mockImplementation(async (command: string, args: Record<string, unknown>) => [{ id: String(++calls), path: `/${command}`, args }]);
	draws = await import('./draws');
	draws.setMixClock(day(1));
});

const drawId = async (libraryId: number, key: string) => (await draws.drawMix(libraryId, mix(key)))[0]?.id;

describe('mix draws', () => {
	it.each<[string, MixSource, string, Record<string, unknown>]>([
		['genre', { kind: 'genre', genre: 'Rock' }, 'get_mix_tracks', { libraryId: 3, kind: 'genre', genre: 'Rock', limit: 50 }],
		['decade', { kind: 'decennie', decennie: 1980 }, 'get_mix_tracks', { libraryId: 3, kind: 'decennie', decennie: 1980, limit: 50 }],
		['forgotten', { kind: 'oublies' }, 'get_mix_tracks', { libraryId: 3, kind: 'oublies', limit: 50 }],
		['Hi-Res', { kind: 'hires' }, 'get_mix_tracks', { libraryId: 3, kind: 'hires', limit: 50 }],
		['user', { playlistId: 4 }, 'get_playlist_tracks_view', { playlistId: 4 }]
	])('a %s mix asks the backend once a day', async (_, source, command, args) => {
		const [a, b] = await Promise.all([draws.drawMix(3, mix('m', source)), draws.drawMix(3, mix('m', source))]);
		expect(a).toBe(b);
		expect(await draws.drawMix(3, mix('m', source))).toBe(a);
		expect(bridge.invoke.mock.calls).toEqual([[command, args]]);
	});

	it.each<[string, () => Promise<unknown>]>([
		['a refusal', () => Promise.reject(new Error('no'))],
		['no list', async () => null]
	])('%s gives an empty draw', async (_, answer) => {
		bridge.invoke.mockImplementation(answer);
		expect(await draws.drawMix(1, mix('rock'))).toEqual([]);
	});

	it('keys on the library', async () => {
		expect([await drawId(1, 'rock'), await drawId(2, 'rock'), await drawId(1, 'rock')]).toEqual(['1', '2', '1']);
	});

	it('keys on the local date and drops the other days at every lookup', async () => {
		draws.setMixClock(() => new Date(2024, 2, 1, 23, 59, 0));
		expect(draws.todayKey()).toBe('2024-03-01');
		expect(await drawId(1, 'rock')).toBe('1');
		draws.setMixClock(() => new Date(2024, 2, 2, 0, 0, 0));
		expect(draws.todayKey()).toBe('2024-03-02');
		expect(await drawId(1, 'rock')).toBe('2');
		draws.setMixClock(day(1));
		expect(await drawId(1, 'rock')).toBe('3');
	});

	it('a redraw forgets one mix in every library and on every day', async () => {
		await drawId(1, 'rock');
		await drawId(2, 'rock');
		await drawId(1, 'jazz');
		const before = get(draws.generationMix);
		draws.setMixClock(day(2));
		draws.forgetMixDraws('rock');
		expect(get(draws.generationMix)).toBe(before + 1);
		draws.setMixClock(day(1));
		expect([await drawId(1, 'jazz'), await drawId(1, 'rock'), await drawId(2, 'rock')]).toEqual(['3', '4', '5']);
	});

	it('redraw-all forgets every draw of the library', async () => {
		await drawId(1, 'rock');
		await drawId(1, 'jazz');
		await drawId(2, 'rock');
		const before = get(draws.generationMix);
		draws.forgetLibraryDraws(1);
		expect(get(draws.generationMix)).toBe(before + 1);
		expect([await drawId(2, 'rock'), await drawId(1, 'rock'), await drawId(1, 'jazz')]).toEqual(['3', '4', '5']);
	});
});

describe('keep name', () => {
	const t = (key: string, v?: Record<string, string | number>) => (key === 'mix_view.keep_name' ? `${v?.name} · ${v?.date}` : key);
	it.each([
		['fr', new Date(2024, 11, 17, 12), 'Rock · 17 déc.'],
		['fr', new Date(2024, 4, 1, 12), 'Rock · 1 mai'],
		['en-US', new Date(2024, 11, 17, 12), 'Rock · Dec 17'],
		['de', new Date(2024, 2, 5, 12), 'Rock · 5. März']
	])('%s %s', (locale, now, name) => {
		expect(draws.keepName('Rock', t, locale, now)).toBe(name);
	});

	it('takes today from the mix clock', () => {
		draws.setMixClock(day(9));
		expect(draws.keepName('Jazz', t, 'fr')).toBe('Jazz · 9 mars');
	});
});
