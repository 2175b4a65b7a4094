// The saved and recent stations of the selected profile, and the radio commands the pages call.
import { get, writable } from 'svelte/store';
import { invoke, listen } from '$lib/bridge';
import { ensureLoader } from '$lib/online/ensure-loaded';
import type { RecentStation, SavedStation, Station, StreamVariant } from '$lib/radios/types';
import { profilSelector } from './profiles';

export interface RadioState {
	radios: SavedStation[];
	recent: RecentStation[];
	loaded: boolean;
	profilId: number | null;
}

type Call = <T>(command: string, args?: Record<string, unknown>) => Promise<T>;

const selectedId = (): number | null => get(profilSelector).profilSelected?.id ?? null;

/** What the backend reads of a station (its variants stay here). */
export function wireStation(s: Station): Omit<Station, 'variants'> {
	return {
		uuid: s.uuid,
		name: s.name,
		stream_url: s.stream_url,
		homepage: s.homepage,
		favicon: s.favicon,
		country_code: s.country_code,
		tags: s.tags,
		codec: s.codec,
		bitrate: s.bitrate,
		reduced_quality: s.reduced_quality
	};
}

export function createRadioStore(call: Call = invoke, listenTo: typeof listen = listen) {
	const empty: RadioState = { radios: [], recent: [], loaded: false, profilId: null };
	const state = writable<RadioState>(empty);
	let value = empty;
	state.subscribe((v) => (value = v));
	let sequence = 0;
	let recentSequence = 0;
	let listening = false;
	const logos = new Map<string, Promise<string | null>>();

	const edit = (fn: (list: SavedStation[]) => SavedStation[]) => state.set({ ...value, radios: fn(value.radios) });

	async function rereadRecent(profilId: number): Promise<void> {
		const mine = ++recentSequence;
		try {
			const recent = await call<RecentStation[]>('get_radio_recent', { profilId });
			if (mine === recentSequence && value.profilId === profilId) state.set({ ...value, recent: recent ?? [] });
		} catch (e) {
			console.error('[radios] récentes :', e);
		}
	}

	function listenOnce(): void {
		if (listening) return;
		listening = true;
		listenTo<number>('radios-recent-updated', (m) => {
			if (value.profilId !== null && m.payload === value.profilId) void rereadRecent(value.profilId);
		}).catch((e) => console.error('[radios] écoute :', e));
	}

	async function load(profilId: number | null = selectedId()): Promise<void> {
		if (profilId === null) return;
		listenOnce();
		const mine = ++sequence;
		try {
			const [radios, recent] = await Promise.all([
				call<SavedStation[]>('get_radios', { profilId }),
				call<RecentStation[]>('get_radio_recent', { profilId })
			]);
			if (mine === sequence) {
				recentSequence++;
				state.set({ radios: radios ?? [], recent: recent ?? [], loaded: true, profilId });
			}
		} catch (e) {
			console.error('[radios] chargement :', e);
		}
	}

	const ensureLoaded = ensureLoader((profilId) => value.profilId === profilId && value.loaded, load);

	return {
		subscribe: state.subscribe,
		get: (): RadioState => value,
		load,
		ensureLoaded,
		search: (term: string, country: string | null, tag: string | null) => call<Station[]>('radio_search', { term, country, tag }),
		top: (country: string, tag: string | null) => call<Station[]>('radio_top', { country, tag }),
		resolve: (url: string) => call<Station>('radio_resolve', { url }),
		variants: (name: string, country: string | null) => call<StreamVariant[]>('radio_variants', { name, country }),
		/** The local logo file of a favicon address; one answer per address, shared. */
		logo(url: string | null | undefined): Promise<string | null> {
			if (!url) return Promise.resolve(null);
			let known = logos.get(url);
			if (!known) {
				known = call<string | null>('radio_logo', { url }).then(
					(path) => path || null,
					() => null
				);
				logos.set(url, known);
			}
			return known;
		},
		async add(station: Station): Promise<SavedStation> {
			const profilId = selectedId();
			if (profilId === null) throw 'aucun profil';
			const saved = await call<SavedStation>('radio_add', { profilId, station: wireStation(station) });
			if (value.profilId === profilId) edit((list) => [...list.filter((r) => r.id !== saved.id), saved]);
			return saved;
		},
		async setStream(radioId: number, variant: StreamVariant): Promise<void> {
			await call('radio_set_stream', { radioId, variant });
			const { stream_url, codec, bitrate, reduced_quality } = variant;
			edit((list) => list.map((r) => (r.id === radioId ? { ...r, stream_url, codec, bitrate, reduced_quality } : r)));
		},
		async remove(radioId: number): Promise<void> {
			await call('radio_remove', { radioId });
			edit((list) => list.filter((r) => r.id !== radioId));
		}
	};
}

export const radioStore = createRadioStore();
export type RadioStore = typeof radioStore;

/** The lists when they are the selected profile's, else empty ones. */
export function shownRadios(s: RadioState, profilId: number | null): Pick<RadioState, 'radios' | 'recent'> {
	return profilId !== null && s.profilId === profilId ? s : { radios: [], recent: [] };
}
