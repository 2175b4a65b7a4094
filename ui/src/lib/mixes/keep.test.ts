import { describe, expect, it } from 'vitest';
import type { Playlist } from '$lib/stores/playlists';
import type { MixDescription } from './describe';
import { keepMix, type KeepDeps, type KeptTrack } from './keep';

const t = (key: string, values?: Record<string, unknown>) => (values ? `${key} ${JSON.stringify(values)}` : key);

const genreMix: MixDescription = { key: 'genre:jazz', kind: 'k', name: 'Jazz', help: 'h', hue: 10, source: { kind: 'genre', genre: 'Jazz' } };
const userMix: MixDescription = {
	key: 'perso:4',
	kind: 'k',
	name: 'Soirée',
	help: 'Soirée',
	hue: 20,
	source: { playlistId: 4 },
	playlist: { id: 4, name: 'Soirée', color: '#f43f5e' } as Playlist
};

const five = ['a', 'b', 'c', 'd', 'e'].map((id) => ({ id, path: `/m/${id}.flac` }));

interface Case {
	name: string;
	mix: MixDescription;
	profil: number | null;
	tracks: KeptTrack[];
	failing?: string[];
	createFails?: boolean;
	result: number | null;
	sent: string[];
	color?: string;
	toast: { type: string; title: string; message: string };
}

const cases: Case[] = [
	{
		name: 'without a profile nothing is created',
		mix: genreMix,
		profil: null,
		tracks: five,
		result: null,
		sent: [],
		toast: { type: 'error', title: 'mix_view.keep', message: 'smart.no_profile' }
	},
	{
		name: 'a failing add is skipped and not counted',
		mix: genreMix,
		profil: 1,
		tracks: five,
		failing: ['c'],
		result: 4,
		sent: ['a', 'b', 'c', 'd', 'e'],
		color: '#8b5cf6',
		toast: { type: 'success', title: 'mix_view.keep', message: 'mix_view.kept {"n":4,"name":"Kept 9"}' }
	},
	{
		name: 'a track without a path is not sent',
		mix: userMix,
		profil: 1,
		tracks: [{ id: 'a', path: '/m/a.flac' }, { id: 'b', path: null }, { id: 'path:/x.flac', path: '/x.flac' }],
		result: 2,
		sent: ['a', '/x.flac'],
		color: '#f43f5e',
		toast: { type: 'success', title: 'mix_view.keep', message: 'mix_view.kept {"n":2,"name":"Kept 9"}' }
	},
	{
		name: 'a failed creation is an error titled with the action',
		mix: genreMix,
		profil: 1,
		tracks: five,
		createFails: true,
		result: null,
		sent: [],
		toast: { type: 'error', title: 'mix_view.keep', message: 'refusé' }
	}
];

describe('keeping a mix as a playlist', () => {
	it.each(cases)('$name', async (c) => {
		const sent: Record<string, unknown>[] = [];
		const toasts: unknown[] = [];
		const created: [number, string, string][] = [];
		let refreshes = 0;
		const deps: KeepDeps = {
			profilId: () => c.profil,
			create: async (profilId, name, color) => {
				if (c.createFails) throw 'refusé';
				created.push([profilId, name, color]);
				return { id: 9, name: 'Kept 9' };
			},
			send: async (command, args) => {
				expect(command).toBe('add_track_to_playlist');
				sent.push(args);
				if (c.failing?.includes(String(args.libraryTrackId))) throw 'no';
			},
			refresh: async () => void refreshes++,
			toast: (toast) => void toasts.push(toast),
			t,
			locale: 'fr',
			now: new Date(2026, 2, 5, 12)
		};
		expect(await keepMix(c.mix, c.tracks, deps)).toBe(c.result);
		expect(sent.map((a) => a.libraryTrackId ?? a.path)).toEqual(c.sent);
		for (const args of sent) expect(args.playlistId).toBe(9);
		expect(toasts).toEqual([c.toast]);
		if (c.color) {
			expect(created).toEqual([[1, `mix_view.keep_name {"name":"${c.mix.name}","date":"5 mars"}`, c.color]]);
			expect(refreshes).toBe(1);
		} else expect(created).toEqual([]);
	});
});
