// The lists the home page loads for the selected library. Loads are numbered: an answer of an
// older load is dropped. A new library first clears what was shown; each call that fails leaves
// its list null, and its section hidden. The random pick is asked once per library.
import { writable } from 'svelte/store';
import { invoke } from '$lib/bridge';
import type { AlbumRecord } from '$lib/albums/list';
import type { GenreRecord } from '$lib/genres/list';
import type { MixGenre } from '$lib/mixes/describe';
import type { PickedTrack } from './continue';

/** The library's figures (the fields the home page and the statistics read). */
export interface LibraryStats {
	total_tracks: number;
	total_albums: number;
	total_artists: number;
	total_genres?: number;
	total_duration_sec?: number;
	total_size_bytes?: number;
	avg_bitrate?: number;
	total_play_count?: number;
	quality_hires?: number;
	quality_lossless?: number;
	quality_lossy?: number;
	[field: string]: unknown;
}

export interface HomeData {
	libraryId: number | null;
	stats: LibraryStats | null;
	genres: GenreRecord[] | null;
	/** The mix genres: null while they load, none after a failure. */
	mixGenres: MixGenre[] | null;
	albums: AlbumRecord[] | null;
	/** The random pick's tracks; null until it has answered. */
	random: PickedTrack[] | null;
}

const EMPTY: HomeData = { libraryId: null, stats: null, genres: null, mixGenres: null, albums: null, random: null };

/** How many tracks the random pick asks for. */
export const RANDOM_PICK = 4;

type Call = (command: string, args: Record<string, unknown>) => Promise<unknown>;

const asList = <T>(v: unknown): T[] => (Array.isArray(v) ? (v as T[]) : []);

export function createHomeData(call: Call = invoke) {
	const state = writable<HomeData>(EMPTY);
	let value = EMPTY;
	state.subscribe((v) => (value = v));
	let loads = 0;
	let randomFor: number | null = null;

	function put(n: number, fields: Partial<HomeData>) {
		if (n === loads) state.set({ ...value, ...fields });
	}

	// A failure gives `failed`: null hides a section, an empty list shows none of its items.
	async function one<K extends keyof HomeData>(
		n: number,
		key: K,
		command: string,
		args: Record<string, unknown>,
		shape: (v: unknown) => HomeData[K],
		failed: HomeData[K] = null as HomeData[K]
	) {
		try {
			put(n, { [key]: shape(await call(command, args)) } as Partial<HomeData>);
		} catch (e) {
			console.error(`[accueil] ${command} :`, e);
			put(n, { [key]: failed } as Partial<HomeData>);
		}
	}

	return {
		subscribe: state.subscribe,

		/** Loads the library's lists; another library than the one shown clears them first. */
		load(libraryId: number | null): Promise<void> {
			const n = ++loads;
			if (libraryId !== value.libraryId) {
				randomFor = null;
				state.set({ ...EMPTY, libraryId });
			}
			if (libraryId === null) return Promise.resolve();
			const args = { libraryId };
			return Promise.all([
				one(n, 'stats', 'get_library_stats', args, (v) => (v && typeof v === 'object' ? (v as LibraryStats) : null)),
				one(n, 'genres', 'get_genres', args, asList<GenreRecord>),
				one(n, 'mixGenres', 'get_mix_genres', args, asList<MixGenre>, []),
				one(n, 'albums', 'get_albums', { libraryId, missingCover: null }, asList<AlbumRecord>)
			]).then(() => undefined);
		},

		/** Asks the random pick of the library shown, once for it. */
		async pickRandom(): Promise<void> {
			const libraryId = value.libraryId;
			if (libraryId === null || randomFor === libraryId) return;
			randomFor = libraryId;
			try {
				const list = asList<PickedTrack>(await call('get_mix_tracks', { libraryId, kind: 'hasard', limit: RANDOM_PICK }));
				if (value.libraryId === libraryId) state.set({ ...value, random: list.filter((p) => typeof p?.path === 'string') });
			} catch (e) {
				console.error('[accueil] get_mix_tracks :', e);
			}
		},

		clear(): void {
			loads++;
			randomFor = null;
			state.set(EMPTY);
		}
	};
}
