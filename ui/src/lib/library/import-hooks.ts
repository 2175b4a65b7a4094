// The import part's pieces as the library layout reads them: whether an import is shown for a
// library, the track count with a running import, the welcome, the progress view, the add
// buttons and the watched-folders dialog. Until that part sets them nothing of it is offered.
import { get, readable, writable, type Readable } from 'svelte/store';
import type { Component } from 'svelte';
import type { Library } from '$lib/stores/library';

// eslint-disable-next-line @typescript-eslint/no-explicit-any
type AnyComponent = Component<any>;

export interface ImportHooks {
	/** The library whose import is displayed now, or null. */
	importAffiche: Readable<number | null>;
	/** A library's track count plus the tracks an import running on it has added so far. */
	pistesAvecImport: Readable<(library: Pick<Library, 'id' | 'total_tracks'>) => number>;
	/** The welcome of an empty local library ({library, section}). */
	welcome?: AnyComponent;
	/** The progress view of a displayed import ({libraryId}). */
	progressView?: AnyComponent;
	/** The add-folder and add-files flows for a library. */
	addFolder?: (libraryId: number) => unknown;
	addFiles?: (libraryId: number) => unknown;
	/** The watched-folders dialog ({libraryId}). */
	foldersDialog?: AnyComponent;
}

export const DEFAULT_IMPORT_HOOKS: ImportHooks = {
	importAffiche: readable<number | null>(null),
	pistesAvecImport: readable((library: Pick<Library, 'id' | 'total_tracks'>) => library.total_tracks ?? 0)
};

export const importHooks = writable<ImportHooks>(DEFAULT_IMPORT_HOOKS);

/** Sets one piece; the result puts the default back if it is still `value`. */
export function setImportHook<K extends keyof ImportHooks>(name: K, value: NonNullable<ImportHooks[K]>): () => void {
	importHooks.update((h) => ({ ...h, [name]: value }));
	return () => {
		if (get(importHooks)[name] === value) importHooks.update((h) => ({ ...h, [name]: DEFAULT_IMPORT_HOOKS[name] }));
	};
}
