// The listening profiles and the selected one. Every start selects profile 1 (or the first);
// the selection changes only through the picker or a deletion.
import { get, writable } from 'svelte/store';
import { invoke } from '$lib/bridge';

export type ProfilRole = 'User' | 'Admin' | 'Guest';

/** A profile as the backend answers it; the interface reads id, name, avatar, color and role. */
export interface Profil {
	id: number;
	name: string;
	avatar: string | null;
	color: string;
	bio?: string | null;
	role: ProfilRole;
	is_active?: boolean;
	created_at?: string;
	updated_at?: string | null;
}

export interface ProfilSelectorState {
	profilSelected: Profil | null;
	profils: Profil[];
	/** False until the first load has ended, successfully or not. */
	initialized: boolean;
}

/** The colour of a profile that has none. */
export const DEFAULT_PROFILE_COLOR = '#22c55e';

/** The longest name the backend stores, in characters once trimmed. */
export const MAX_PROFILE_NAME = 100;

const HEX_COLOR = /^#(?:[0-9a-f]{3,4}|[0-9a-f]{6}|[0-9a-f]{8})$/i;

/** The colour a profile is painted with: its own when it is a CSS hex colour, else the default. */
export function profileColor(color: string | null | undefined): string {
	return color && HEX_COLOR.test(color) ? color : DEFAULT_PROFILE_COLOR;
}

/** A name as the backend stores it: without Unicode white space at either end. */
export function trimProfileName(name: string): string {
	return name.replace(/^\p{White_Space}+|\p{White_Space}+$/gu, '');
}

/** Why a typed name cannot be saved, or null when it can. */
export function profileNameProblem(name: string): 'required' | 'too_long' | null {
	const trimmed = trimProfileName(name);
	if (trimmed === '') return 'required';
	return Array.from(trimmed).length > MAX_PROFILE_NAME ? 'too_long' : null;
}

/** The picker's colours, in order. */
export const PROFILE_PALETTE = [
	'#22c55e',
	'#8b5cf6',
	'#0ea5e9',
	'#f59e0b',
	'#f43f5e',
	'#6366f1',
	'#84cc16',
	'#f97316',
	'#ec4899',
	'#14b8a6'
] as const;

const EMPTY: ProfilSelectorState = { profilSelected: null, profils: [], initialized: false };

function createProfilSelector() {
	const state = writable<ProfilSelectorState>(EMPTY);
	let loading: Promise<void> | null = null;

	const load = () => invoke<Profil[] | null>('get_all_profiles').then((list) => (Array.isArray(list) ? list : []));

	async function firstLoad(): Promise<void> {
		try {
			const profils = await load();
			const profilSelected = profils.find((p) => p.id === 1) ?? profils[0] ?? null;
			state.set({ profilSelected, profils, initialized: true });
		} catch (e) {
			console.error('[profilSelector] Erreur chargement profils', e);
			state.set({ profilSelected: null, profils: [], initialized: true });
		}
	}

	return {
		subscribe: state.subscribe,

		/** Loads the list and selects profile 1, else the first; never fails. Once only. */
		init(): Promise<void> {
			if (get(state).initialized) return Promise.resolve();
			loading ??= firstLoad().finally(() => (loading = null));
			return loading;
		},

		/** Selects a profile; the per-profile stores are reloaded by the caller. */
		setProfile(profil: Profil | null): void {
			state.update((s) => ({ ...s, profilSelected: profil }));
		},

		/** Loads the list again and keeps the selection; failures are console lines. */
		async refresh(): Promise<void> {
			try {
				const profils = await load();
				state.update((s) => ({ ...s, profils }));
			} catch (e) {
				console.error('[profilSelector] Erreur rafraîchissement profils', e);
			}
		},

		/** Creates a profile and appends it; rejects with the failure text. */
		async createProfile(name: string, color = 'violet', avatar: string | null = null): Promise<Profil> {
			const created = await invoke<Profil>('create_profile', { payload: { name: trimProfileName(name), avatar, color } });
			state.update((s) => ({ ...s, profils: [...s.profils, created] }));
			return created;
		},

		/** Updates a profile in the list and in the selection; rejects with the failure text. */
		async updateProfile(id: number, name: string, color: string, avatar: string | null = null): Promise<Profil> {
			const updated = await invoke<Profil>('update_profile', { payload: { id, name: trimProfileName(name), avatar, color } });
			state.update((s) => ({
				...s,
				profils: s.profils.map((p) => (p.id === id ? updated : p)),
				profilSelected: s.profilSelected?.id === id ? updated : s.profilSelected
			}));
			return updated;
		},

		/**
		 * Deletes a profile and drops it from the list; a deleted selection passes to the first
		 * remaining profile (or none). Rejects with the failure text.
		 */
		async deleteProfile(id: number): Promise<void> {
			await invoke('delete_profile', { profilId: id });
			state.update((s) => {
				const profils = s.profils.filter((p) => p.id !== id);
				const profilSelected = s.profilSelected?.id === id ? (profils[0] ?? null) : s.profilSelected;
				return { ...s, profils, profilSelected };
			});
		},

		clear(): void {
			state.set({ profilSelected: null, profils: [], initialized: true });
		}
	};
}

export const profilSelector = createProfilSelector();

/** The selected profile's id for data commands; 0 without a profile. */
export function selectedProfilId(): number {
	return get(profilSelector).profilSelected?.id ?? 0;
}

function createPopinFlag() {
	const { subscribe, set } = writable(false);
	return { subscribe, open: () => set(true), close: () => set(false) };
}

/** True while the profile picker is open. */
export const profilPopinStore = createPopinFlag();

// Per-profile stores reload in this order when the selection changes through the picker.
const RELOAD_ORDER = ['libraries', 'servers', 'queue', 'liked'] as const;
export type ProfileReloadStep = (typeof RELOAD_ORDER)[number];
const reloaders = new Map<ProfileReloadStep, () => unknown>();

/**
 * Registers how a per-profile store follows a newly selected profile (the library list is
 * cleared and loaded, the queue loaded, the liked tracks refreshed). The last registration of
 * a step wins; the returned function removes it.
 */
export function onProfileSwitch(step: ProfileReloadStep, reload: () => unknown): () => void {
	reloaders.set(step, reload);
	return () => {
		if (reloaders.get(step) === reload) reloaders.delete(step);
	};
}

/** Runs the registered reloads in their fixed order, each awaited; a failure is a console line. */
export async function reloadForProfile(): Promise<void> {
	for (const step of RELOAD_ORDER) {
		const reload = reloaders.get(step);
		if (!reload) continue;
		try {
			await reload();
		} catch (e) {
			console.error(`[profilSelector] rechargement ${step} :`, e);
		}
	}
}

/** First letter of the name in upper case, "?" without one. */
export function profileInitial(name: string | null | undefined): string {
	const first = Array.from((name ?? '').trim())[0];
	return first ? first.toUpperCase() : '?';
}

/** Initials of up to two words of the name in upper case, "?" without any. */
export function profileInitials(name: string | null | undefined): string {
	const words = (name ?? '').trim().split(/\s+/).filter(Boolean).slice(0, 2);
	const text = words.map((w) => Array.from(w)[0]).join('').toUpperCase();
	return text || '?';
}

/** The palette colour the edit view starts on: the profile's own when in the palette, else the first. */
export function paletteColor(color: string | null | undefined): string {
	const wanted = (color ?? '').toLowerCase();
	return PROFILE_PALETTE.find((c) => c === wanted) ?? PROFILE_PALETTE[0];
}

/** True for a failure text that tells of a unique rule of the database. */
export function isNameTaken(text: string): boolean {
	return text.includes('UNIQUE') || text.includes('duplicate');
}
