// Importing a folder or hand-picked files into a library, from any screen: the shell's chooser
// when nothing is given, the library flag while the call runs, and the toast of the outcome.
import { goto } from '$app/navigation';
import { get } from 'svelte/store';
import { dialog, errorText, invokeCount } from '$lib/bridge';
import { formatNumber, plural } from '$lib/i18n';
import { importProgressStore, skippedText } from '$lib/stores/import-progress';
import { libraryContentStore, libraryStore } from '$lib/stores/library';
import { currentLocale, t } from '$lib/stores/locale';
import { toasts } from '$lib/stores/toasts';
import { AUDIO_EXTENSIONS } from './audio-files';
import { clearTrackLocations } from './track-locations';

const tr = (key: string, values?: Record<string, string | number>) => get(t)(key, values);

export const BUSY = 'deja_en_cours';

/** The chooser's answer as a list of paths (none, one or several). */
const asPaths = (v: unknown): string[] =>
	(Array.isArray(v) ? v : typeof v === 'string' ? [v] : []).filter((p): p is string => typeof p === 'string' && p !== '');

/** One folder chosen in the shell's dialog, or null. */
export async function chooseFolder(): Promise<string | null> {
	const answer = await dialog.open({ directory: true, multiple: false, title: tr('actions.dialog_select_folder') });
	return asPaths(answer)[0] ?? null;
}

/** Audio files chosen in the shell's dialog (the extensions a folder import takes). */
export async function chooseFiles(): Promise<string[]> {
	const answer = await dialog.open<string[]>({
		multiple: true,
		title: tr('actions.dialog_open_files'),
		filters: [{ name: tr('actions.dialog_audio_files'), extensions: [...AUDIO_EXTENSIONS] }]
	});
	return asPaths(answer);
}

async function reloadAndTell(libraryId: number, added: number, skipped = 0) {
	clearTrackLocations();
	// The end of the import already reloads this library after the answer: that reload is the one.
	const running = importProgressStore.reloading(libraryId);
	if (running) await running;
	else {
		await libraryContentStore.refresh(libraryId);
		await libraryStore.refresh();
	}
	const locale = get(currentLocale);
	const parts = [tr(plural(added, 'notify.tracks_added_one', 'notify.tracks_added_n'), { n: formatNumber(added, locale) })];
	if (skipped > 0) parts.push(skippedText(skipped, tr, locale));
	toasts.push({ type: skipped > 0 ? 'warning' : 'success', title: tr('notify.files_added'), message: parts.join(' · ') });
}

function failed(message: string) {
	toasts.push({ type: 'error', title: tr('notify.error'), message: tr(message) });
}

/** Imports a folder (the one given, else one chosen) into the library; resolves when all is told. */
export async function importFolder(libraryId: number, goToLibrary: boolean, folder?: string): Promise<void> {
	let directory: string | null = folder ?? null;
	try {
		if (directory === null) directory = await chooseFolder();
	} catch (e) {
		console.error('[import] choix du dossier :', e);
		return;
	}
	if (!directory) return;
	if (goToLibrary) void goto(`/library/${libraryId}`);
	libraryStore.setImporting(true);
	try {
		// Only how many rows came in is told: the rows stay in the shell (megabytes for a large folder).
		let n: number;
		try {
			n = await invokeCount('add_directory', { libraryId, directory });
		} finally {
			libraryStore.setImporting(false);
		}
		const run = get(importProgressStore);
		// Files left out are told even when nothing else came in.
		if (run.cancelled || (n === 0 && run.skipped === 0)) return;
		await reloadAndTell(libraryId, n, run.skipped);
	} catch (e) {
		const text = errorText(e);
		console.error('[import] dossier :', text);
		failed(text.includes(BUSY) ? 'notify.import_busy' : 'notify.add_folder_failed');
	}
}

/** Imports files (those given, else those chosen) into the library; resolves when all is told. */
export async function importFiles(libraryId: number, goToLibrary: boolean, files?: readonly string[]): Promise<void> {
	let list: string[];
	try {
		list = files ? [...files] : await chooseFiles();
	} catch (e) {
		console.error('[import] choix des fichiers :', e);
		return;
	}
	if (list.length === 0) return;
	if (goToLibrary) void goto(`/library/${libraryId}`);
	libraryStore.setImporting(true);
	try {
		let n: number;
		try {
			n = await invokeCount('add_files', { libraryId, files: list });
		} finally {
			libraryStore.setImporting(false);
		}
		if (n === 0) return;
		await reloadAndTell(libraryId, n);
	} catch (e) {
		console.error('[import] fichiers :', errorText(e));
		failed('notify.add_files_failed');
	}
}
