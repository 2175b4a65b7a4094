import { get } from 'svelte/store';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { deferred, installFakePage, type Answer } from '$lib/testing/fake-page';
import type { Profil } from './profiles';

const profil = (id: number, name: string, extra: Partial<Profil> = {}): Profil => ({
	id,
	name,
	avatar: null,
	color: '#22c55e',
	role: id === 1 ? 'Admin' : 'User',
	...extra
});

async function load(commands: Record<string, Answer> = {}) {
	const page = installFakePage({ commands });
	vi.resetModules();
	const profiles = await import('./profiles');
	const state = () => get(profiles.profilSelector);
	return { page, ...profiles, state };
}

afterEach(() => vi.restoreAllMocks());

describe('init', () => {
	const cases: { name: string; list: Profil[]; selected: number | null }[] = [
		{ name: 'selects profile 1', list: [profil(3, 'C'), profil(1, 'Default'), profil(2, 'B')], selected: 1 },
		{ name: 'else the first', list: [profil(4, 'D'), profil(2, 'B')], selected: 4 },
		{ name: 'else none', list: [], selected: null }
	];
	for (const c of cases) {
		it(c.name, async () => {
			const { state, profilSelector } = await load({ get_all_profiles: () => c.list });
			expect(state().initialized).toBe(false);
			await profilSelector.init();
			expect(state()).toEqual({ profilSelected: c.list.find((p) => p.id === c.selected) ?? null, profils: c.list, initialized: true });
		});
	}

	it('marks the store initialized with nothing when the load fails', async () => {
		const error = vi.spyOn(console, 'error').mockImplementation(() => {});
		const { state, profilSelector } = await load({ get_all_profiles: () => Promise.reject('Failed to get profils : locked') });
		await profilSelector.init();
		expect(state()).toEqual({ profilSelected: null, profils: [], initialized: true });
		expect(error).toHaveBeenCalledWith('[profilSelector] Erreur chargement profils', 'Failed to get profils : locked');
	});

	it('loads once, also when asked twice at the same time', async () => {
		const answer = deferred<Profil[]>();
		const { page, profilSelector } = await load({ get_all_profiles: () => answer.promise });
		const a = profilSelector.init();
		const b = profilSelector.init();
		answer.resolve([profil(1, 'Default')]);
		await Promise.all([a, b]);
		await profilSelector.init();
		expect(page.names()).toEqual(['get_all_profiles']);
	});
});

describe('operations', () => {
	async function ready(commands: Record<string, Answer> = {}) {
		const loaded = await load({ get_all_profiles: () => [profil(1, 'Default'), profil(2, 'Ana')], ...commands });
		await loaded.profilSelector.init();
		return loaded;
	}

	it('refresh replaces the list and keeps the selection', async () => {
		const { page, state, profilSelector } = await ready();
		profilSelector.setProfile(state().profils[1]);
		page.calls.length = 0;
		await profilSelector.refresh();
		expect(state().profilSelected?.id).toBe(2);
		expect(page.names()).toEqual(['get_all_profiles']);
	});

	it('create sends the trimmed name and appends the answer', async () => {
		const { page, state, profilSelector } = await ready({
			create_profile: (args) => profil(7, (args.payload as { name: string }).name, { color: '#8b5cf6' })
		});
		const created = await profilSelector.createProfile('  Léa  ', '#8b5cf6', '/avatars/a.jpg');
		expect(page.calls.at(-1)).toEqual({ name: 'create_profile', args: { payload: { name: 'Léa', avatar: '/avatars/a.jpg', color: '#8b5cf6' } } });
		expect(created.id).toBe(7);
		expect(state().profils.map((p) => p.id)).toEqual([1, 2, 7]);
	});

	it('create defaults to violet and no avatar', async () => {
		const { page, profilSelector } = await ready({ create_profile: () => profil(8, 'X') });
		await profilSelector.createProfile('X');
		expect(page.calls.at(-1)?.args).toEqual({ payload: { name: 'X', avatar: null, color: 'violet' } });
	});

	it('update replaces the profile in the list and in the selection', async () => {
		const { page, state, profilSelector } = await ready({
			update_profile: (args) => ({ ...profil(1, 'Maison'), color: (args.payload as { color: string }).color })
		});
		await profilSelector.updateProfile(1, ' Maison ', '#0ea5e9');
		expect(page.calls.at(-1)?.args).toEqual({ payload: { id: 1, name: 'Maison', avatar: null, color: '#0ea5e9' } });
		expect(state().profils[0].name).toBe('Maison');
		expect(state().profilSelected).toEqual(state().profils[0]);
	});

	it('deleting the selected profile selects the first remaining one', async () => {
		const { page, state, profilSelector } = await ready({ delete_profile: () => null });
		profilSelector.setProfile(state().profils[1]);
		await profilSelector.deleteProfile(2);
		expect(page.calls.at(-1)).toEqual({ name: 'delete_profile', args: { profilId: 2 } });
		expect(state().profils.map((p) => p.id)).toEqual([1]);
		expect(state().profilSelected?.id).toBe(1);
	});

	it('a failed write rejects with its text and changes nothing', async () => {
		const { state, profilSelector } = await ready({
			create_profile: () => Promise.reject('Failed to create profil : UNIQUE constraint failed: profil.name'),
			delete_profile: () => Promise.reject('Impossible de supprimer le profil administrateur')
		});
		const before = state();
		await expect(profilSelector.createProfile('Ana')).rejects.toMatch(/UNIQUE/);
		await expect(profilSelector.deleteProfile(1)).rejects.toBe('Impossible de supprimer le profil administrateur');
		expect(state()).toEqual(before);
	});

	it('clear leaves an initialized store without profiles', async () => {
		const { state, profilSelector, selectedProfilId } = await ready();
		expect(selectedProfilId()).toBe(1);
		profilSelector.clear();
		expect(state()).toEqual({ profilSelected: null, profils: [], initialized: true });
		expect(selectedProfilId()).toBe(0);
	});
});

describe('reload for a new profile', () => {
	it('runs the registered steps in their order, each awaited, past failures', async () => {
		const error = vi.spyOn(console, 'error').mockImplementation(() => {});
		const { onProfileSwitch, reloadForProfile } = await load();
		const log: string[] = [];
		const slow = deferred();
		onProfileSwitch('liked', () => log.push('liked'));
		onProfileSwitch('queue', () => {
			log.push('queue');
			throw new Error('no queue');
		});
		onProfileSwitch('libraries', () => (log.push('libraries'), slow.promise.then(() => log.push('libraries done'))));
		const done = reloadForProfile();
		await Promise.resolve();
		expect(log).toEqual(['libraries']);
		slow.resolve(null);
		await done;
		expect(log).toEqual(['libraries', 'libraries done', 'queue', 'liked']);
		expect(error).toHaveBeenCalledTimes(1);
	});
});

describe('helpers', () => {
	it('initials', async () => {
		const { profileInitial, profileInitials } = await load();
		const cases: [string | null, string, string][] = [
			['ana maría lópez', 'A', 'AM'],
			['  élodie ', 'É', 'É'],
			['', '?', '?'],
			[null, '?', '?']
		];
		for (const [name, one, two] of cases) {
			expect(profileInitial(name)).toBe(one);
			expect(profileInitials(name)).toBe(two);
		}
	});

	it('name-taken texts and palette colours', async () => {
		const { isNameTaken, paletteColor } = await load();
		expect(isNameTaken('Failed to create profil : UNIQUE constraint failed: profil.name')).toBe(true);
		expect(isNameTaken('duplicate key value')).toBe(true);
		expect(isNameTaken('Failed to update profil : database is locked')).toBe(false);
		expect(paletteColor('#F43F5E')).toBe('#f43f5e');
		expect(paletteColor('violet')).toBe('#22c55e');
	});
});

describe('colours and names', () => {
	it('paints a profile only with a CSS hex colour', async () => {
		const { profileColor } = await load();
		const cases: [string | null | undefined, string][] = [
			['#0ea5e9', '#0ea5e9'],
			['#ABC', '#ABC'],
			['#abcd', '#abcd'],
			['#0ea5e980', '#0ea5e980'],
			['violet', '#22c55e'],
			['#0ea5e', '#22c55e'],
			['#0ea5e9f', '#22c55e'],
			['#ggg', '#22c55e'],
			['0ea5e9', '#22c55e'],
			[' #0ea5e9', '#22c55e'],
			['#0ea5e9\n', '#22c55e'],
			['red; background-image: url(https://example.invalid/x)', '#22c55e'],
			['var(--rg-bg)', '#22c55e'],
			['', '#22c55e'],
			[null, '#22c55e'],
			[undefined, '#22c55e']
		];
		for (const [color, painted] of cases) expect(profileColor(color), String(color)).toBe(painted);
	});

	it('trims names of Unicode white space and refuses empty or over 100 characters', async () => {
		const { profileNameProblem, trimProfileName, MAX_PROFILE_NAME } = await load();
		expect(MAX_PROFILE_NAME).toBe(100);
		const cases: [string, string, 'required' | 'too_long' | null][] = [
			['  Léa\t', 'Léa', null],
			['\u00a0\u3000Ana\u2028', 'Ana', null],
			['a b', 'a b', null],
			['', '', 'required'],
			[' \n\u00a0\u2003', '', 'required'],
			['a'.repeat(100), 'a'.repeat(100), null],
			[`  ${'é'.repeat(100)}  `, 'é'.repeat(100), null],
			// 100 characters written in 200 UTF-16 units.
			['😀'.repeat(100), '😀'.repeat(100), null],
			['a'.repeat(101), 'a'.repeat(101), 'too_long'],
			['😀'.repeat(101), '😀'.repeat(101), 'too_long']
		];
		for (const [name, trimmed, problem] of cases) {
			expect(trimProfileName(name), name).toBe(trimmed);
			expect(profileNameProblem(name), name).toBe(problem);
		}
	});

	it('sends the name trimmed of Unicode white space', async () => {
		const { page, profilSelector } = await load({ create_profile: () => profil(2, 'Léa'), update_profile: () => profil(2, 'Léa') });
		await profilSelector.createProfile('\u3000Léa\u00a0', '#0ea5e9');
		await profilSelector.updateProfile(2, '\u2003Léa\u2028', '#0ea5e9');
		expect(page.calls.map((c) => c.args)).toEqual([
			{ payload: { name: 'Léa', avatar: null, color: '#0ea5e9' } },
			{ payload: { id: 2, name: 'Léa', avatar: null, color: '#0ea5e9' } }
		]);
	});
});
