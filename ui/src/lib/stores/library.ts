// The profile's libraries and the selected one, the albums and artists of the library being
// browsed, and the head a library page may customise.
import { get, writable } from 'svelte/store';
import { invoke } from '$lib/bridge';
import { getAlbums, getArtists } from '$lib/library/loaders';
import { profilSelector } from './profiles';
import { viewCache } from './view-cache';

/** The backend's library row. */
export interface Library {
	id: number;
	profil_id: number;
	name: string;
	description: string | null;
	cover?: string | null;
	position?: number;
	total_tracks: number;
	total_albums: number;
	total_artists: number;
	is_default: boolean;
	created_at?: string;
	updated_at?: string | null;
	/** The media-server account of a mirrored library, else null. */
	server_id: number | null;
	server_name: string | null;
}

export interface LibraryState {
	librarySelected: Library | null;
	libraries: Library[];
	isLoading: boolean;
	isImporting: boolean;
	/** The list has been fetched once for the profile (the sidebar's library row waits for it). */
	loaded: boolean;
}

/** The first library marked default, else the first, else none. */
export function defaultLibrary(list: readonly Library[]): Library | null {
	return list.find((l) => l.is_default) ?? list[0] ?? null;
}

const INITIAL: LibraryState = { librarySelected: null, libraries: [], isLoading: false, isImporting: false, loaded: false };

function createLibraryStore() {
	const state = writable<LibraryState>({ ...INITIAL });
	const fetchList = (profilId: number) => invoke<Library[]>('get_libraries', { profilId });
	const asList = (v: unknown): Library[] => (Array.isArray(v) ? (v as Library[]) : []);

	return {
		subscribe: state.subscribe,

		async init(): Promise<void> {
			state.update((s) => ({ ...s, isLoading: true }));
			const profil = get(profilSelector).profilSelected;
			if (!profil) {
				console.log('No profil selected, skip library init');
				state.update((s) => ({ ...s, isLoading: false }));
				return;
			}
			try {
				const libraries = asList(await fetchList(profil.id));
				state.update((s) => ({ ...s, libraries, librarySelected: defaultLibrary(libraries), isLoading: false, loaded: true }));
			} catch (e) {
				console.error('Failed to load libraries', e);
				state.update((s) => ({ ...s, isLoading: false }));
			}
		},

		/** Loads the list again; the selection is kept by id, else the default library is taken. */
		async refresh(): Promise<void> {
			const profil = get(profilSelector).profilSelected;
			if (!profil) return;
			try {
				const libraries = asList(await fetchList(profil.id));
				state.update((s) => {
					const kept = s.librarySelected ? libraries.find((l) => l.id === s.librarySelected!.id) : undefined;
					return { ...s, libraries, librarySelected: kept ?? defaultLibrary(libraries), loaded: true };
				});
			} catch (e) {
				console.error('Failed to refresh libraries', e);
			}
		},

		selectLibrary(library: Library | null): void {
			state.update((s) => ({ ...s, librarySelected: library }));
		},

		async setDefault(library: Library): Promise<void> {
			await invoke('set_default_library', { libraryId: library.id });
			const mark = (l: Library): Library => ({ ...l, is_default: l.id === library.id });
			state.update((s) => ({
				...s,
				libraries: s.libraries.map(mark),
				librarySelected: s.librarySelected ? mark(s.librarySelected) : null
			}));
		},

		async rename(library: Library, name: string): Promise<void> {
			const trimmed = name.trim();
			await invoke('rename_library', { libraryId: library.id, name: trimmed });
			const rename = (l: Library): Library => (l.id === library.id ? { ...l, name: trimmed } : l);
			state.update((s) => ({
				...s,
				libraries: s.libraries.map(rename),
				librarySelected: s.librarySelected ? rename(s.librarySelected) : null
			}));
		},

		setImporting(flag: boolean): void {
			state.update((s) => ({ ...s, isImporting: flag }));
		},

		/** Creates a library and appends it; it becomes the selection when there was none. Rejects with the failure. */
		async addLibrary(profilId: number, name: string, description: string | null): Promise<Library> {
			const text = description?.trim() ?? '';
			const created = await invoke<Library>('create_library', {
				payload: { profil_id: profilId, name: name.trim(), description: text === '' ? null : text }
			});
			state.update((s) => ({
				...s,
				libraries: [...s.libraries, created],
				librarySelected: s.librarySelected ?? created,
				loaded: true
			}));
			return created;
		},

		/** Deletes a library; a deleted selection passes to the default of the rest. Resolves with the removed tracks' paths. */
		async removeLibrary(library: Library): Promise<string[]> {
			const removed = await invoke<string[]>('remove_library', { libraryId: library.id });
			state.update((s) => {
				const libraries = s.libraries.filter((l) => l.id !== library.id);
				const librarySelected = s.librarySelected?.id === library.id ? defaultLibrary(libraries) : s.librarySelected;
				return { ...s, libraries, librarySelected };
			});
			return Array.isArray(removed) ? removed.filter((p): p is string => typeof p === 'string') : [];
		},

		clear(): void {
			state.set({ ...INITIAL });
		}
	};
}

export const libraryStore = createLibraryStore();

/** An album of a library as its lists show it. */
export interface AlbumView {
	id: string;
	cover_url?: string | null;
	[field: string]: unknown;
}

export interface ArtistView {
	id: string;
	[field: string]: unknown;
}

export interface LibraryContentState {
	albums: AlbumView[];
	artists: ArtistView[];
	/** Either list is loading. */
	isLoading: boolean;
	/** Each list on its own: a page showing one list shows it as soon as it has come. */
	albumsLoading: boolean;
	artistsLoading: boolean;
	missingAlbumCover: boolean;
}

export const albumsKey = (libraryId: number) => `albums:${libraryId}`;
export const artistsKey = (libraryId: number) => `artists:${libraryId}`;

function createLibraryContentStore() {
	const state = writable<LibraryContentState>({
		albums: [],
		artists: [],
		isLoading: false,
		albumsLoading: false,
		artistsLoading: false,
		missingAlbumCover: false
	});
	let current: number | null = null;
	let generation = 0;
	// Components showing the lists; without one a refresh only drops the cached lists.
	let watchers = 0;

	const albums = (id: number) => getAlbums(id, get(state).missingAlbumCover);
	const artists = (id: number) => getArtists(id);
	const stillCurrent = (n: number, id: number) => n === generation && current === id;
	const loading = (s: LibraryContentState, albumsLoading: boolean, artistsLoading: boolean) => ({
		...s,
		albumsLoading,
		artistsLoading,
		isLoading: albumsLoading || artistsLoading
	});

	// Each list is shown when its own answer comes; the promise ends when both have.
	async function loadBoth(id: number, n: number, showLoading: boolean) {
		if (showLoading) state.update((s) => loading(s, true, true));
		const one = async <T>(load: Promise<T[]>, key: string, apply: (s: LibraryContentState, list: T[]) => LibraryContentState) => {
			const list = await load;
			viewCache.set(key, list);
			if (stillCurrent(n, id)) state.update((s) => apply(s, list));
		};
		await Promise.all([
			one(albums(id), albumsKey(id), (s, list) => ({ ...loading(s, false, s.artistsLoading), albums: list })),
			one(artists(id), artistsKey(id), (s, list) => ({ ...loading(s, s.albumsLoading, false), artists: list }))
		]);
	}

	function selectedId(): number | null {
		return get(libraryStore).librarySelected?.id ?? null;
	}

	return {
		subscribe(run: (value: LibraryContentState) => void, invalidate?: (value?: LibraryContentState) => void) {
			watchers++;
			const stop = state.subscribe(run, invalidate);
			let stopped = false;
			return () => {
				if (stopped) return;
				stopped = true;
				watchers--;
				stop();
			};
		},
		/** The id of the library last loaded, or null. */
		current: () => current,
		/** The load generation (each load or clear moves it on). */
		generation: () => generation,

		load(libraryId: number): Promise<void> {
			current = libraryId;
			const n = ++generation;
			const a = viewCache.get<AlbumView[]>(albumsKey(libraryId));
			const b = viewCache.get<ArtistView[]>(artistsKey(libraryId));
			if (a && b) {
				state.update((s) => ({ ...loading(s, false, false), albums: a.data, artists: b.data }));
				if (a.fresh && b.fresh) return Promise.resolve();
				return loadBoth(libraryId, n, false);
			}
			return loadBoth(libraryId, n, true);
		},

		/**
		 * Reloads the lists of the current library while a component shows them; with none shown
		 * (or for another library) only their cached copies are dropped, so the next load fetches.
		 */
		async refresh(libraryId?: number): Promise<void> {
			viewCache.invalidateDetails();
			const id = libraryId ?? current ?? selectedId();
			if (id === null) return;
			if (id !== current || watchers === 0) {
				viewCache.invalidate(albumsKey(id));
				viewCache.invalidate(artistsKey(id));
				return;
			}
			await loadBoth(id, ++generation, false);
		},

		async setMissingAlbumCover(flag: boolean): Promise<void> {
			state.update((s) => ({ ...s, missingAlbumCover: flag }));
			const id = current ?? selectedId();
			if (id === null) return;
			const n = ++generation;
			const a = await albums(id);
			viewCache.set(albumsKey(id), a);
			if (n === generation) state.update((s) => ({ ...s, albums: a }));
		},

		clear(): void {
			current = null;
			generation++;
			state.update((s) => ({ ...loading(s, false, false), albums: [], artists: [] }));
		}
	};
}

export const libraryContentStore = createLibraryContentStore();

/** One figure of the head: a count and the keys of its singular and plural unit. */
export interface HeadFigure {
	n: number;
	un: string;
	plusieurs: string;
}

export interface HeadAction {
	cle: string;
	icone: string;
	lancer: () => Promise<unknown>;
}

/** What the page inside the library layout puts in the head; null leaves the layout's own. */
export const libraryHeader = writable<{ chiffres: HeadFigure[] | null; action: HeadAction | null }>({ chiffres: null, action: null });
