// Library folders a scan found missing ("library-dirs-unavailable"): a network share mounted
// under another root is offered for relocation, other folders are reported by a toast.
import { get } from 'svelte/store';
import { errorText, invoke, invokeCount, listen, type Unlisten } from '$lib/bridge';
import ConfirmDialog from '$lib/components/feedback/ConfirmDialog.svelte';
import { frameHooks } from '$lib/frame/slots';
import { t } from './locale';
import { popinStore } from './popin';
import { toasts } from './toasts';

export interface MissingDir {
	path: string;
	remount: { old_root: string; new_root: string } | null;
}

export interface DirsUnavailablePayload {
	library_id: number;
	dirs: MissingDir[];
}

/** How long the toast about missing folders stays. */
export const MISSING_FOLDERS_TOAST_MS = 9000;

/** The last non-empty segment of a path. */
export function folderName(path: string): string {
	const parts = (path ?? '').split('/').filter((p) => p !== '');
	return parts.at(-1) ?? path ?? '';
}

/** A network-share root shows as its server ("…server=nas,share=x" gives "nas"); others unchanged. */
export function rootLabel(root: string): string {
	const at = (root ?? '').indexOf('server=');
	if (at < 0) return root ?? '';
	const rest = root.slice(at + 'server='.length);
	const end = rest.search(/[,/]/);
	return end < 0 ? rest : rest.slice(0, end);
}

async function relocate(libraryId: number, oldRoot: string, newRoot: string): Promise<void> {
	const tr = get(t);
	try {
		await invoke('relocate_library_root', { oldRoot, newRoot });
	} catch (e) {
		console.error('[bibliothèque] relocalisation impossible :', errorText(e));
		toasts.push({ type: 'error', title: tr('notify.error'), message: tr('library_unavailable.relocate_failed') });
		return;
	}
	invokeCount('rescan_library', { libraryId })
		.then(() => get(frameHooks).afterRescan?.())
		.catch((e) => console.error('[bibliothèque] rescan après relocalisation :', errorText(e)));
}

/** Shows the relocation offer for the first folder with a remount, else one warning toast. */
export async function handleDirsUnavailable(payload: DirsUnavailablePayload | null | undefined): Promise<void> {
	const dirs = Array.isArray(payload?.dirs) ? payload.dirs : [];
	if (dirs.length === 0) return;
	const tr = get(t);
	const moved = dirs.find((d) => d?.remount);
	if (moved?.remount) {
		const { old_root: oldRoot, new_root: newRoot } = moved.remount;
		popinStore.open(
			tr('library_unavailable.title'),
			ConfirmDialog,
			{
				message: tr('library_unavailable.remount_found', {
					folder: folderName(moved.path),
					old: rootLabel(oldRoot),
					new: rootLabel(newRoot)
				}),
				confirmText: tr('library_unavailable.relocate'),
				cancelText: tr('updater.later'),
				onConfirm: () => relocate(payload!.library_id, oldRoot, newRoot)
			},
			{ icon: 'lucide:folder-x' }
		);
		return;
	}
	toasts.push({
		type: 'warning',
		title: tr('library_unavailable.title'),
		message:
			dirs.length === 1
				? tr('library_unavailable.one', { folder: folderName(dirs[0].path) })
				: tr('library_unavailable.many', { n: dirs.length }),
		duration: MISSING_FOLDERS_TOAST_MS
	});
}

let release: Unlisten | null = null;
let watching = false;

/** The root layout's listener, from start-up to teardown. */
export const missingFoldersWatch = {
	async init(): Promise<void> {
		if (watching) return;
		watching = true;
		try {
			const unlisten = await listen<DirsUnavailablePayload>('library-dirs-unavailable', (m) => {
				handleDirsUnavailable(m.payload).catch((e) => console.error('[bibliothèque] dossiers absents :', e));
			});
			if (watching) release = unlisten;
			else unlisten();
		} catch (e) {
			watching = false;
			console.error('[bibliothèque] écoute de library-dirs-unavailable impossible :', errorText(e));
		}
	},
	destroy(): void {
		watching = false;
		release?.();
		release = null;
	}
};
