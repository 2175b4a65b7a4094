// What the library head, its Manage menu and the sidebar do to a library: the guarded rescan and
// image fetches, deleting it, importing dropped files, and the guard of the library layout.
import { get, writable } from 'svelte/store';
import { invoke, invokeCount, type Unlisten, listen } from '$lib/bridge';
import ConfirmDialog from '$lib/components/feedback/ConfirmDialog.svelte';
import { plural } from '$lib/i18n';
import { libraryContentStore, libraryStore, type Library } from '$lib/stores/library';
import { t } from '$lib/stores/locale';
import { popinStore } from '$lib/stores/popin';
import { profilSelector } from '$lib/stores/profiles';
import { toasts } from '$lib/stores/toasts';
import { audioPaths } from './audio-files';
import { libraryHooks } from './hooks';
import { fetchAllCovers, fetchPortraits } from './maintenance';
import { playback } from './playback';
import { clearTrackLocations } from './track-locations';

export type InFlight = 'scan' | 'covers' | 'artists';

/** The running actions of each library, for as long as the interface runs. */
export const inFlight = writable<Record<number, Partial<Record<InFlight, boolean>>>>({});

const setFlag = (libraryId: number, flag: InFlight, on: boolean) =>
	inFlight.update((all) => ({ ...all, [libraryId]: { ...all[libraryId], [flag]: on } }));

export const isRunning = (libraryId: number, flag: InFlight) => get(inFlight)[libraryId]?.[flag] === true;
export const anyRunning = (flags: Partial<Record<InFlight, boolean>> | undefined) =>
	!!flags && (flags.scan === true || flags.covers === true || flags.artists === true);

/** Runs `work` under the library's flag; nothing when the flag is already set. Errors are logged. */
async function guarded(libraryId: number, flag: InFlight, work: () => Promise<void>): Promise<void> {
	if (isRunning(libraryId, flag)) return;
	setFlag(libraryId, flag, true);
	try {
		await work();
	} catch (e) {
		console.error(`[bibliothèque] ${flag} :`, e);
	} finally {
		setFlag(libraryId, flag, false);
	}
}

const selectedId = () => get(libraryStore).librarySelected?.id ?? null;
const tr = (key: string, values?: Record<string, string | number>) => get(t)(key, values);

/** After a rescan: locations forgotten, the library's content and the list loaded again. */
export async function afterRescan(libraryId: number | null = selectedId()): Promise<void> {
	clearTrackLocations();
	if (libraryId !== null && libraryId === selectedId()) await libraryContentStore.refresh(libraryId);
	await libraryStore.refresh();
}

/** Rescan from the Manage menu; `reloadFolders` lets the head read its folders again. */
export function rescan(library: Library, reloadFolders?: () => unknown): Promise<void> {
	return guarded(library.id, 'scan', async () => {
		await invokeCount('rescan_library', { libraryId: library.id });
		await afterRescan(library.id);
		await reloadFolders?.();
	});
}

export const fetchCovers = (library: Library): Promise<void> => guarded(library.id, 'covers', () => fetchAllCovers([library.id]));

export const fetchArtistImages = (library: Library): Promise<void> => guarded(library.id, 'artists', () => fetchPortraits(false));

/** Asks, then deletes the library; its tracks leave the queue, likes and recents reload (a failure is logged), `/library` is shown. */
export function confirmDelete(library: Library, navigate: (path: string) => unknown): void {
	popinStore.open(tr('library_head.delete'), ConfirmDialog, {
		message: tr('library_head.delete_confirm', { name: library.name }),
		confirmText: tr('common.delete'),
		cancelText: tr('common.cancel'),
		variant: 'danger',
		onConfirm: async () => {
			try {
				const paths = await libraryStore.removeLibrary(library);
				if (paths.length > 0) {
					await playback().dropPaths(paths);
					// A failed reload leaves the lists as they were; the deletion still ends on the libraries.
					await Promise.resolve(get(libraryHooks).reloadLikedAndRecent?.()).catch((e) =>
						console.error('[bibliothèque] rechargement des favoris et récents :', e)
					);
				}
				await navigate('/library');
			} catch (e) {
				console.error('[bibliothèque] suppression :', e);
			}
		}
	});
}

/** Imports the audio files among dropped paths into the library. */
export async function importDropped(library: Library | null, paths: readonly string[]): Promise<void> {
	if (!library) return;
	const files = audioPaths(paths);
	if (files.length === 0) {
		toasts.push({ type: 'info', title: tr('system.drop_no_audio'), message: tr('system.drop_no_audio_desc') });
		return;
	}
	libraryStore.setImporting(true);
	try {
		// Only how many came in is told: the rows stay in the shell.
		const n = await invokeCount('add_files', { libraryId: library.id, files });
		clearTrackLocations();
		await libraryContentStore.refresh(library.id);
		await libraryStore.refresh();
		toasts.push({
			type: 'success',
			title: tr('system.import_done'),
			message: tr(plural(n, 'system.tracks_added_one', 'system.tracks_added_n'), { n })
		});
	} catch (e) {
		console.error('[bibliothèque] import déposé :', e);
		toasts.push({ type: 'error', title: tr('system.error'), message: tr('system.import_files_failed') });
	} finally {
		libraryStore.setImporting(false);
	}
}

/** The end of an import makes the kept locations stale; the listener lives as long as the interface. */
export async function forgetLocationsAfterImports(): Promise<Unlisten> {
	return listen('import-complete', () => clearTrackLocations());
}

export type GuardOutcome =
	| { kind: 'library'; library: Library }
	| { kind: 'error'; key: 'system.no_profile_selected' | 'system.invalid_library_id' }
	| { kind: 'denied' }
	| { kind: 'failed' }
	| { kind: 'stale' };

let guardGeneration = 0;

/**
 * Checks the library of the route for the selected profile; a newer check makes an older one
 * stale. A library that does not come back or belongs to another profile is denied; a failed
 * call is a failure. Both show their toast and lead to `/`.
 */
export async function checkLibrary(idText: string | undefined, navigate: (path: string) => unknown): Promise<GuardOutcome> {
	const profil = get(profilSelector).profilSelected;
	if (!profil) return { kind: 'error', key: 'system.no_profile_selected' };
	const id = Number(idText);
	if (!idText || !Number.isInteger(id) || id <= 0) return { kind: 'error', key: 'system.invalid_library_id' };
	const n = ++guardGeneration;
	let library: Library | null;
	try {
		library = await invoke<Library | null>('get_library', { libraryId: id });
	} catch (e) {
		if (n !== guardGeneration) return { kind: 'stale' };
		console.error('[bibliothèque] accès :', e);
		toasts.push({ type: 'error', title: tr('notify.access_failed'), message: tr('common.error_library') });
		void navigate('/');
		return { kind: 'failed' };
	}
	if (n !== guardGeneration) return { kind: 'stale' };
	if (!library || library.profil_id !== profil.id) {
		toasts.push({ type: 'error', title: tr('notify.access_denied'), message: tr('notify.library_forbidden') });
		void navigate('/');
		return { kind: 'denied' };
	}
	void libraryContentStore.load(library.id);
	return { kind: 'library', library };
}
