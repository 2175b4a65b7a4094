// M3U files: importing playlists from the list page, exporting one from its menu. Without
// given paths the shell's dialogs ask for them.
import { get } from 'svelte/store';
import { dialog, errorText, invoke } from '$lib/bridge';
import { formatNumber, plural } from '$lib/i18n';
import { exportFileName } from '$lib/playlists/texts';
import { currentLocale, t } from '$lib/stores/locale';
import { playlistStore, type Playlist } from '$lib/stores/playlists';
import { profilSelector } from '$lib/stores/profiles';
import { toasts } from '$lib/stores/toasts';

const tr = (key: string, values?: Record<string, string | number>) => get(t)(key, values);
const number = (n: number) => formatNumber(n, get(currentLocale));

interface ImportResult {
	name: string;
	added: number;
	missing: number;
}

const asPaths = (v: unknown): string[] =>
	(Array.isArray(v) ? v : typeof v === 'string' ? [v] : []).filter((p): p is string => typeof p === 'string' && p !== '');

/** Imports the files given (else chosen); one toast per playlist made. `busy` brackets the call. */
export async function importM3u(given?: string[], busy?: (on: boolean) => void): Promise<void> {
	const profilId = get(profilSelector).profilSelected?.id ?? null;
	if (profilId === null) return;
	let paths: string[];
	try {
		paths =
			given ??
			asPaths(
				await dialog.open({
					multiple: true,
					directory: false,
					title: tr('playlists_view.import_m3u'),
					filters: [{ name: 'M3U', extensions: ['m3u', 'm3u8'] }]
				})
			);
	} catch (e) {
		console.error('[playlists] choix des fichiers :', e);
		return;
	}
	if (paths.length === 0) return;
	busy?.(true);
	try {
		const results = await invoke<ImportResult[] | null>('playlist_import_m3u', { profilId, paths });
		await playlistStore.refresh();
		for (const r of Array.isArray(results) ? results : []) {
			let message = tr(plural(r.added, 'playlists_view.import_m3u_done_one', 'playlists_view.import_m3u_done'), { n: number(r.added) });
			if (r.missing > 0) message += ` · ${tr(plural(r.missing, 'playlists_view.import_m3u_missing_one', 'playlists_view.import_m3u_missing'), { n: number(r.missing) })}`;
			toasts.push({ type: r.added > 0 ? 'success' : 'error', title: r.name, message });
		}
	} catch (e) {
		toasts.push({ type: 'error', title: tr('playlists_view.import_m3u'), message: errorText(e) });
	} finally {
		busy?.(false);
	}
}

/** Exports the playlist to the file given (else chosen); a toast tells the outcome. */
export async function exportM3u(playlist: Pick<Playlist, 'id' | 'name'>, given?: string): Promise<void> {
	try {
		const dest =
			given ??
			(await dialog.save({
				title: tr('playlist.export_m3u'),
				defaultPath: exportFileName(playlist.name),
				filters: [{ name: 'M3U', extensions: ['m3u8', 'm3u'] }]
			}));
		if (typeof dest !== 'string' || dest === '') return;
		const answer = await invoke<[number, number] | null>('playlist_export_m3u', { playlistId: playlist.id, dest });
		const [written, skipped] = Array.isArray(answer) ? answer : [0, 0];
		let message = tr(plural(written, 'playlist.export_m3u_done_one', 'playlist.export_m3u_done'), { n: number(written) });
		if (skipped > 0) message += ` · ${tr(plural(skipped, 'playlist.export_m3u_skipped_one', 'playlist.export_m3u_skipped'), { n: number(skipped) })}`;
		toasts.push({ type: 'success', title: playlist.name, message });
	} catch (e) {
		toasts.push({ type: 'error', title: tr('playlist.export_m3u'), message: errorText(e) });
	}
}
