// Background tag batches: the two write calls, the store following the one batch this interface
// started, and the listeners of the batch events.
import { get, writable } from 'svelte/store';
import { errorText, invoke, listen, type Unlisten } from '$lib/bridge';
import { libraryContentStore } from './library';
import { savedViews } from '$lib/tracks/saved-views';
import { viewCache } from './view-cache';
import type { PendingWrite } from './tag-workshop';

export interface BatchProgress {
	job_id: string;
	done: number;
	failed: number;
	total: number;
	/** Path of the file being written; may be empty. */
	current: string;
}

export interface BatchFailure {
	path: string;
	error: string;
}

export interface BatchReport {
	job_id: string;
	total: number;
	succeeded: number;
	failed?: number;
	cancelled: boolean;
	failures: BatchFailure[];
}

/** An edit: fields as text (an empty text removes the tag) and optionally a front cover. */
export type TagEdit = PendingWrite['edit'];

export type RetryFn = (paths: string[]) => unknown;

export interface BatchState {
	jobId: string | null;
	label: string;
	progress: BatchProgress | null;
	report: BatchReport | null;
	running: boolean;
	cancelling: boolean;
	retry: RetryFn | null;
}

const initial = (): BatchState => ({ jobId: null, label: '', progress: null, report: null, running: false, cancelling: false, retry: null });

/** The last segment of a path split on "/" or "\". */
export function fileName(path: string): string {
	const parts = path.split(/[\\/]/);
	return parts[parts.length - 1] ?? path;
}

/** Files a report did not reach (after a cancel): total − succeeded − failures. */
export function notProcessed(report: BatchReport): number {
	return Math.max(0, report.total - report.succeeded - report.failures.length);
}

/** Whole percent of a progress, 0 while the total is 0. */
export function progressPercent(p: BatchProgress | null): number {
	if (!p || !(p.total > 0)) return 0;
	return Math.min(100, Math.max(0, Math.round((p.done / p.total) * 100)));
}

/** The same edit on every path; answers the job id. */
export function writeTagsBatch(paths: string[], edit: TagEdit): Promise<string> {
	return invoke<string>('write_tags_batch', { paths, edit });
}

/** One edit per file; answers the job id. */
export function writeTagsEach(items: PendingWrite[]): Promise<string> {
	return invoke<string>('write_tags_each', { items });
}

function readReport(raw: unknown): BatchReport | null {
	if (!raw || typeof raw !== 'object') return null;
	const r = raw as Partial<BatchReport>;
	if (typeof r.job_id !== 'string') return null;
	const failures = Array.isArray(r.failures)
		? r.failures.filter((f): f is BatchFailure => !!f && typeof f.path === 'string').map((f) => ({ path: f.path, error: String(f.error ?? '') }))
		: [];
	return {
		job_id: r.job_id,
		total: Number(r.total) || 0,
		succeeded: Number(r.succeeded) || 0,
		failed: typeof r.failed === 'number' ? r.failed : failures.length,
		cancelled: r.cancelled === true,
		failures
	};
}

// Reports of jobs not (yet) begun: a small batch may end before its job id is answered.
const EARLY_LIMIT = 16;

function createBatchStore() {
	const state = writable<BatchState>(initial());
	let started = false;
	const releases: Unlisten[] = [];
	const early = new Map<string, BatchReport>();
	const ours = new Set<string>();
	const doneListeners = new Set<(report: BatchReport) => void>();

	function finish(report: BatchReport): void {
		const s = get(state);
		if (s.jobId === report.job_id) state.set({ ...s, report, running: false, cancelling: false });
	}

	function onDone(report: BatchReport): void {
		viewCache.invalidateDetails();
		if (ours.delete(report.job_id)) {
			libraryContentStore.refresh().catch((e) => console.error('[lot] rafraîchissement :', e));
		} else {
			early.set(report.job_id, report);
			while (early.size > EARLY_LIMIT) early.delete(early.keys().next().value as string);
		}
		finish(report);
		for (const listener of [...doneListeners]) listener(report);
	}

	function onProgress(p: BatchProgress): void {
		const s = get(state);
		if (!p || s.jobId === null || p.job_id !== s.jobId || !s.running) return;
		state.set({ ...s, progress: p });
	}

	/** Follows a new batch; a report already shown is replaced. */
	function begin(jobId: string, label: string, retry: RetryFn | null = null): void {
		// The batch may rewrite files a single save showed: the lists read them again.
		savedViews.forget();
		state.set({ ...initial(), jobId, label, running: true, retry });
		const already = early.get(jobId);
		if (already) {
			early.delete(jobId);
			libraryContentStore.refresh().catch((e) => console.error('[lot] rafraîchissement :', e));
			finish(already);
		} else ours.add(jobId);
	}

	function markCancelling(): void {
		state.update((s) => (s.running ? { ...s, cancelling: true } : s));
	}

	/** Asks the backend to stop the followed batch; a failure is not shown, the batch then ends normally. */
	async function cancel(): Promise<void> {
		const s = get(state);
		if (!s.running || s.cancelling || s.jobId === null) return;
		markCancelling();
		try {
			await invoke('cancel_batch', { jobId: s.jobId });
		} catch (e) {
			console.warn('[lot] annulation :', errorText(e));
		}
	}

	function dismiss(): void {
		state.set(initial());
	}

	/** Runs the retry on the failed paths of the report, from idle. */
	function retryFailures(): unknown {
		const s = get(state);
		if (!s.retry || !s.report || s.running) return undefined;
		const paths = s.report.failures.map((f) => f.path);
		if (paths.length === 0) return undefined;
		dismiss();
		return s.retry(paths);
	}

	const isRunning = () => get(state).running;

	/** The report of `jobId` when it ends (also if it ended before the call). */
	function whenDone(jobId: string): Promise<BatchReport> {
		const already = early.get(jobId);
		const s = get(state);
		if (s.jobId === jobId && s.report) return Promise.resolve(s.report);
		if (already) return Promise.resolve(already);
		return new Promise((resolve) => {
			const listener = (r: BatchReport) => {
				if (r.job_id !== jobId) return;
				doneListeners.delete(listener);
				resolve(r);
			};
			doneListeners.add(listener);
		});
	}

	/** Registers the event listeners once; later calls do nothing. */
	async function init(): Promise<void> {
		if (started) return;
		started = true;
		const on = async <T>(event: string, handler: (payload: T) => void) => {
			try {
				releases.push(await listen<T>(event, (m) => handler(m.payload)));
			} catch (e) {
				console.error(`[lot] écoute de ${event} impossible :`, errorText(e));
			}
		};
		await on<BatchProgress>('batch-progress', onProgress);
		await on<unknown>('batch-done', (raw) => {
			const report = readReport(raw);
			if (report) onDone(report);
		});
	}

	function destroy(): void {
		for (const release of releases.splice(0)) release();
		started = false;
	}

	return { subscribe: state.subscribe, begin, markCancelling, cancel, dismiss, retryFailures, isRunning, whenDone, init, destroy };
}

export const batchStore = createBatchStore();
