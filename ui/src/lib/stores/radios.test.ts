import { get } from 'svelte/store';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { deferred, installFakePage, settle, type Answer } from '$lib/testing/fake-page';
import type { RecentStation, SavedStation, Station } from '$lib/radios/types';
import { directoryStation, savedStation } from '$lib/testing/radio-stations';

const PROFILS = [
	{ id: 1, name: 'Default', avatar: null, color: '#22c55e', role: 'Admin' },
	{ id: 2, name: 'Other', avatar: null, color: '#8b5cf6', role: 'User' }
];

const recent = (id: number): RecentStation => {
	const { position: _p, ...rest } = savedStation(id);
	return { ...rest, played_at: '2026-12-29 07:00:00' };
};
const station = (n: number): Station => directoryStation(n, { tags: [] });

async function start(commands: Record<string, Answer> = {}) {
	const page = installFakePage({ commands: { get_all_profiles: () => PROFILS, get_radio_recent: () => [], ...commands } });
	vi.resetModules();
	const profiles = await import('./profiles');
	await profiles.profilSelector.init();
	const store = await import('./radios');
	return {
		page,
		...store,
		state: () => get(store.radioStore),
		count: (name: string) => page.calls.filter((c) => c.name === name).length,
		select: (id: number) => profiles.profilSelector.setProfile(PROFILS.find((p) => p.id === id) as never)
	};
}

afterEach(() => vi.restoreAllMocks());

describe('radioStore', () => {
	it('keeps only the latest load', async () => {
		const answers = [deferred<SavedStation[]>(), deferred<SavedStation[]>()];
		let calls = 0;
		const s = await start({ get_radios: () => answers[calls++].promise });
		const first = s.radioStore.load();
		const second = s.radioStore.load();
		answers[1].resolve([savedStation(2)]);
		await second;
		answers[0].resolve([savedStation(1)]);
		await first;
		expect(s.state()).toEqual({ radios: [savedStation(2)], recent: [], loaded: true, profilId: 1 });
	});

	it("re-reads only the recent list, and only for its profile's event", async () => {
		let recents = 0;
		const s = await start({ get_radios: () => [savedStation(1)], get_radio_recent: () => [recent(++recents)] });
		await s.radioStore.load();
		expect(s.count('get_radios')).toBe(1);
		s.page.emit('radios-recent-updated', 2);
		await settle();
		expect(s.count('get_radio_recent')).toBe(1);
		s.page.emit('radios-recent-updated', 1);
		await settle();
		expect(s.state().recent).toEqual([recent(2)]);
		expect(s.count('get_radios')).toBe(1);

		// An answer that arrives after the profile changed is dropped.
		const late = deferred<RecentStation[]>();
		let asked = 0;
		const t = await start({ get_radios: () => [], get_radio_recent: (a) => (a.profilId === 1 && asked++ > 0 ? late.promise : []) });
		await t.radioStore.load(1);
		t.page.emit('radios-recent-updated', 1);
		t.select(2);
		await t.radioStore.load(2);
		late.resolve([recent(9)]);
		await settle();
		expect(t.state()).toMatchObject({ profilId: 2, recent: [] });
	});

	it('asks one logo per address for concurrent callers, none for an empty one; a failure gives none', async () => {
		const answer = deferred<string>();
		const s = await start({ radio_logo: (a) => (a.url === 'https://bad.example/x.png' ? Promise.reject('404') : answer.promise) });
		const both = [s.radioStore.logo('https://fip.example/logo.png'), s.radioStore.logo('https://fip.example/logo.png')];
		expect(await s.radioStore.logo('')).toBeNull();
		expect(await s.radioStore.logo(null)).toBeNull();
		answer.resolve('/logos/fip.png');
		expect(await Promise.all(both)).toEqual(['/logos/fip.png', '/logos/fip.png']);
		expect(await s.radioStore.logo('https://fip.example/logo.png')).toBe('/logos/fip.png');
		expect(await s.radioStore.logo('https://bad.example/x.png')).toBeNull();
		expect(await s.radioStore.logo('https://bad.example/x.png')).toBeNull();
		expect(s.page.calls.filter((c) => c.name === 'radio_logo').map((c) => c.args.url)).toEqual(['https://fip.example/logo.png', 'https://bad.example/x.png']);
	});

	it('adds without a twin, merges a new stream, removes; adding fails without a profile', async () => {
		const s = await start({
			get_radios: () => [savedStation(1), savedStation(2)],
			radio_add: () => savedStation(1, { name: 'Again' }),
			radio_set_stream: () => null,
			radio_remove: () => null
		});
		await s.radioStore.load();
		await s.radioStore.add(station(1));
		expect(s.state().radios.map((r) => [r.id, r.name])).toEqual([[2, 'Station 2'], [1, 'Again']]);
		expect(s.page.calls.find((c) => c.name === 'radio_add')?.args).toEqual({ profilId: 1, station: station(1) });
		const variant = { stream_url: 'http://127.0.0.1/s2.aac', codec: 'AAC', bitrate: 64, reduced_quality: true };
		await s.radioStore.setStream(2, variant);
		expect(s.state().radios[0]).toEqual({ ...savedStation(2), ...variant });
		await s.radioStore.remove(2);
		expect(s.state().radios.map((r) => r.id)).toEqual([1]);
		(await import('./profiles')).profilSelector.setProfile(null);
		await expect(s.radioStore.add(station(3))).rejects.toBe('aucun profil');
	});
});
