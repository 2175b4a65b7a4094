// The tag dialogs and the collection menu, as the library pages reach them through their hooks.
import { get } from 'svelte/store';
import CollectionMenu from '$lib/components/tags/CollectionMenu.svelte';
import FilesTagDialog from '$lib/components/tags/FilesTagDialog.svelte';
import FileTagDialog from '$lib/components/tags/FileTagDialog.svelte';
import { setLibraryHook } from '$lib/library/hooks';
import { t } from '$lib/stores/locale';
import { popinStore } from '$lib/stores/popin';
import { toasts } from '$lib/stores/toasts';
import { viewCache } from '$lib/stores/view-cache';
import { savedViews } from '$lib/tracks/saved-views';

type Target = { path?: unknown; paths?: unknown; onsaved?: unknown; reload?: unknown } | null | undefined;

const call = (fn: unknown) => (typeof fn === 'function' ? () => void fn() : undefined);

/**
 * Opens a tag dialog: 'file' {path, onsaved} and 'track' (a track record, with an optional
 * `reload`) the single-file editor, 'files' {paths, onsaved} the multi-file editor.
 */
export function openTagDialog(kind: string, target: unknown): void {
	const tr = get(t);
	const given = target as Target;
	const options = { size: 'xl' as const, flush: true };
	if (kind === 'files') {
		const paths = Array.isArray(given?.paths) ? given.paths.filter((p): p is string => typeof p === 'string' && p !== '') : [];
		if (paths.length > 0) popinStore.open(tr('tags.edit'), FilesTagDialog, { paths, onsaved: call(given?.onsaved) }, options);
		return;
	}
	const path = typeof given?.path === 'string' ? given.path : '';
	if (path === '' || (kind !== 'file' && kind !== 'track')) return;
	let done = call(given?.onsaved);
	if (kind === 'track') {
		const reload = call(given?.reload);
		done = () => {
			toasts.push({ type: 'success', title: get(t)('tags.saved') });
			reload?.();
		};
	}
	// Every view of the track follows the save: the lists shown now, the queue and the player
	// through the saved row, the cached lists by reading theirs again.
	const onsaved = (view: unknown) => {
		savedViews.publish(view);
		viewCache.invalidateByPrefix('tracks:');
		done?.();
	};
	popinStore.open(tr('tags.edit'), FileTagDialog, { path, onsaved }, options);
}

/** Installs the hooks; the result removes them. */
export function installTagDialogs(): () => void {
	const removals = [setLibraryHook('openTagDialog', openTagDialog), setLibraryHook('collectionMenu', CollectionMenu)];
	return () => {
		for (const remove of removals.reverse()) remove();
	};
}
