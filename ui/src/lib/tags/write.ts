// Writing the workshop's pending changes: one background batch, and at its end only the files
// actually written lose their pending marks.
import { get } from 'svelte/store';
import { errorText } from '$lib/bridge';
import { batchStore, writeTagsEach, type BatchReport } from '$lib/stores/batch';
import { t } from '$lib/stores/locale';
import { tagWorkshop, type PendingWrite } from '$lib/stores/tag-workshop';

export type WriteOutcome =
	| { status: 'nothing' }
	| { status: 'busy'; error: string }
	| { status: 'failed'; error: string }
	| { status: 'started'; jobId: string; done: Promise<BatchReport> };

let sending = false;

/** The sent items the batch wrote: it runs in the order sent and stops only between files. */
export function writtenPaths(sent: readonly PendingWrite[], report: BatchReport): string[] {
	const processed = Math.min(sent.length, report.succeeded + report.failures.length);
	const failed = new Set(report.failures.map((f) => f.path));
	const out: string[] = [];
	for (let i = 0; i < processed; i++) if (!failed.has(sent[i].path)) out.push(sent[i].path);
	return out;
}

/**
 * Sends every pending change with `write_tags_each` and follows the batch in the card. Nothing
 * happens without changes or while a request is in flight; a running batch refuses the write.
 */
export async function writeWorkshop(): Promise<WriteOutcome> {
	if (sending) return { status: 'nothing' };
	if (batchStore.isRunning()) return { status: 'busy', error: get(t)('tags.batch_already_running') };
	const items = tagWorkshop.pendingWrites();
	if (items.length === 0) return { status: 'nothing' };
	const paths = items.map((i) => i.path);
	sending = true;
	let jobId: string;
	try {
		jobId = await writeTagsEach(items.map((i) => ({ path: i.path, edit: i.edit })));
	} catch (e) {
		return { status: 'failed', error: errorText(e) };
	} finally {
		sending = false;
	}
	tagWorkshop.setWriting(paths, true);
	const done = batchStore.whenDone(jobId).then((report) => {
		const written = writtenPaths(items, report);
		if (written.length > 0) tagWorkshop.markWritten(written, items);
		tagWorkshop.setWriting(paths, false);
		return report;
	});
	batchStore.begin(jobId, get(t)('batch.writing_tags'));
	return { status: 'started', jobId, done };
}
