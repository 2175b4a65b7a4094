// Reading the workshop's files again after a rename or an undone batch, at their new paths,
// keeping the unsaved edits and pending covers that still differ from what the files now hold.
import { get } from 'svelte/store';
import { hasChanges, tagWorkshop, type EditableField, type FieldEdits, type PendingCover, type WorkshopFile } from '$lib/stores/tag-workshop';
import type { MovedPair } from './tools';

export interface CarryPlan {
	/** Every file's path after the moves, in list order. */
	paths: string[];
	/** The unsaved changes by new path. */
	carried: Map<string, { edits: FieldEdits; pendingCover: PendingCover | null }>;
	selected: string[];
}

export function carryPlan(files: readonly WorkshopFile[], selected: ReadonlySet<string>, moved: readonly MovedPair[]): CarryPlan {
	const to = new Map(moved);
	const at = (p: string) => to.get(p) ?? p;
	const carried: CarryPlan['carried'] = new Map();
	for (const f of files) if (f.readable && hasChanges(f)) carried.set(at(f.path), { edits: f.edits, pendingCover: f.pendingCover });
	return { paths: files.map((f) => at(f.path)), carried, selected: [...selected].map(at) };
}

/**
 * Loads the files again under their new paths with the same source and origin, then lays the
 * carried changes over the values read (an edit equal to the new value drops out). The undo
 * history ends empty: the values read are the new starting point.
 */
export async function reloadWorkshop(moved: readonly MovedPair[]): Promise<void> {
	const s = get(tagWorkshop);
	const plan = carryPlan(s.files, s.selected, moved);
	await tagWorkshop.load(plan.paths, s.source, s.origin);
	tagWorkshop.group(() => {
		for (const [path, c] of plan.carried) {
			for (const [field, value] of Object.entries(c.edits) as [EditableField, string][]) tagWorkshop.set(path, field, value);
			if (c.pendingCover) tagWorkshop.setCoverOn([path], c.pendingCover);
		}
	});
	// Marking nothing written empties the history and changes no file.
	tagWorkshop.markWritten([]);
	tagWorkshop.selectAll(plan.selected);
}
