// The tag editor's tools that live in other parts of the interface: the clean, online
// completion, rename and history dialogs, the audit shown over an empty workshop, and the
// single-file editor's online track lookup. An entry or button whose tool is absent is not
// offered. Tools register at start-up in `installTagTools` (./tools-frame.ts), one
// `setTagTool` line each.
import { get, writable } from 'svelte/store';
import type { Component } from 'svelte';

// eslint-disable-next-line @typescript-eslint/no-explicit-any
type AnyComponent = Component<any>;

/** A file moved by a rename or by an undone batch: [old path, new path]. */
export type MovedPair = [string, string];

/** A group the audit offers to open; `paths` go into the workshop. */
export interface AuditPick {
	paths: string[];
	[key: string]: unknown;
}

export interface CleanProps {
	/** Called with the number of corrections applied (inside one workshop group). */
	onapplied?: (count: number) => void;
}

export interface RenameProps {
	libraryId: number | null;
	/** Called with the moved pairs after an apply and after an undo. */
	onapplied?: (moved: MovedPair[]) => void;
}

export interface HistoryProps {
	/** Called with the moved pairs after an undo. */
	onundone?: (moved: MovedPair[]) => void;
}

export interface AuditProps {
	libraryId: number | null;
	/** A group was picked; `label` is its kind's label, used as the workshop's source. */
	onpick: (group: AuditPick, label: string) => void;
}

export interface TagTools {
	/** Dialog "Nettoyer les tags" (xl, flush), props `CleanProps`. */
	clean?: AnyComponent;
	/**
	 * Online completion: "Compléter en ligne" (xxl, bare), props {targets, workshop, onapplied}
	 * with `onapplied(values, files)`.
	 */
	online?: AnyComponent;
	/** Dialog "Renommer les fichiers" (xl, flush), props `RenameProps`. */
	rename?: AnyComponent;
	/** Dialog "Historique des lots" (lg, flush), props `HistoryProps`. */
	history?: AnyComponent;
	/** Shown by the editor page when the workshop holds no file, props `AuditProps`. */
	audit?: AnyComponent;
	/**
	 * The single-file editor's "En ligne" bar: props {form, path, currentCover, onapply, oncancel},
	 * `onapply(fields, cover)` with a prepared cover or null.
	 */
	trackLookup?: AnyComponent;
}

export const tagTools = writable<TagTools>({});

/** Registers one tool; the result removes it again if it is still `value`. */
export function setTagTool<K extends keyof TagTools>(name: K, value: NonNullable<TagTools[K]>): () => void {
	tagTools.update((h) => ({ ...h, [name]: value }));
	return () => {
		if (get(tagTools)[name] === value) tagTools.update((h) => ({ ...h, [name]: undefined }));
	};
}
