// The running import as the backend's import events tell it: phase, counts, percentage, stop.
// The state goes back to its start values 3 s after a run ends, unless a new event comes first.
import { derived, get, writable } from 'svelte/store';
import { callsSettled, invoke, listen, type Unlisten } from '$lib/bridge';
import { formatMinSec, formatNumber, pluralAboveOne } from '$lib/i18n';
import { libraryContentStore, libraryStore, type Library } from './library';
import { currentLocale, t } from './locale';
import { toasts } from './toasts';
import { viewCache } from './view-cache';

export interface ImportProgress {
	active: boolean;
	libraryId: number | null;
	directory: string;
	phase: 'listing' | 'importing';
	found: number;
	current: number;
	total: number;
	percent: number;
	fileName: string;
	elapsedMs: number;
	stopping: boolean;
	cancelled: boolean;
	added: number;
	/** Files left out by the run, as its end tells. */
	skipped: number;
	/** Files per second measured over the recent events; 0 until enough is measured. */
	pace: number;
}

export const IMPORT_START: ImportProgress = {
	active: false,
	libraryId: null,
	directory: '',
	phase: 'listing',
	found: 0,
	current: 0,
	total: 0,
	percent: 0,
	fileName: '',
	elapsedMs: 0,
	stopping: false,
	cancelled: false,
	added: 0,
	skipped: 0,
	pace: 0
};

export const IMPORT_RESET_MS = 3000;

/** The commands whose answer carries an import's rows: the reload at its end waits for them. */
export const IMPORT_CALLS = ['add_directory', 'add_files', 'rescan_library', 'rescan_library_dir'] as const;
export const PARTIAL_TOAST_MS = 6000;

type Totals = Pick<Library, 'total_tracks' | 'total_albums' | 'total_artists'>;

const num = (v: unknown): number => (typeof v === 'number' && Number.isFinite(v) ? v : 0);
const text = (v: unknown): string => (typeof v === 'string' ? v : '');
const idOf = (v: unknown): number | null => (typeof v === 'number' && Number.isFinite(v) ? v : null);
const asRecord = (v: unknown): Record<string, unknown> => (v !== null && typeof v === 'object' ? (v as Record<string, unknown>) : {});

/**
 * The text of a stopped import: each figure that grew, joined by " · ", or null when none did.
 * Increases below 0 count as 0.
 */
export function partialImportText(before: Totals, after: Totals, tr: (key: string) => string, locale: string): string | null {
	const rise = (k: keyof Totals) => Math.max(0, num(after[k]) - num(before[k]));
	const tracks = rise('total_tracks');
	const albums = rise('total_albums');
	const artists = rise('total_artists');
	const figure = (n: number, unit: string) => `${formatNumber(n, locale)} ${tr(unit)}`;
	const parts: string[] = [];
	if (tracks > 0) parts.push(figure(tracks, pluralAboveOne(tracks, 'library_head.tracks_one', 'library_head.tracks_n')));
	if (albums > 0) parts.push(figure(albums, pluralAboveOne(albums, 'library_head.albums_one', 'library_head.albums_n')));
	if (artists > 0) parts.push(figure(artists, pluralAboveOne(artists, 'library_head.artists_one', 'library_head.artists_n')));
	return parts.length > 0 ? parts.join(' · ') : null;
}

/** Files a pace is measured over at least: three chunks of the backend's save. */
export const PACE_MIN_FILES = 24;
/** Time a pace is measured over at least, ms: the pace is that of about the last span this long. */
export const PACE_MIN_MS = 5000;
/** Samples older than this are dropped, ms (one older sample stays as the far end). */
export const PACE_KEEP_MS = 60_000;

export interface PaceSample {
	at: number;
	current: number;
}

/** `samples` (oldest first) with `sample` added, those out of the kept span dropped. */
export function addPaceSample(samples: PaceSample[], sample: PaceSample): PaceSample[] {
	const out = [...samples.filter((s) => s.at <= sample.at && s.current <= sample.current), sample];
	let first = 0;
	while (first + 1 < out.length && out[first + 1].at <= sample.at - PACE_KEEP_MS) first++;
	return out.slice(first);
}

/**
 * Files per second of the recent files: from the newest sample back to the latest one that lies
 * at least PACE_MIN_MS and PACE_MIN_FILES behind it, so a fast start (unchanged files) fades
 * out; 0 while no sample lies that far behind.
 */
export function measuredPace(samples: readonly PaceSample[]): number {
	const b = samples[samples.length - 1];
	if (!b) return 0;
	for (let i = samples.length - 2; i >= 0; i--) {
		const a = samples[i];
		if (b.at - a.at >= PACE_MIN_MS && b.current - a.current >= PACE_MIN_FILES) return ((b.current - a.current) * 1000) / (b.at - a.at);
	}
	return 0;
}

/** Whole seconds left at the measured pace, or null before one is measured. */
export function secondsLeft(p: Pick<ImportProgress, 'active' | 'current' | 'total' | 'pace'>): number | null {
	if (!p.active || p.current <= 0 || !(p.pace > 0)) return null;
	return Math.max(0, p.total - p.current) / p.pace;
}

type Tr = (key: string, values?: Record<string, string | number>) => string;

/** "{n} fichiers ignorés" for the files a run left out. */
export const skippedText = (n: number, tr: Tr, locale: string): string =>
	tr(pluralAboveOne(n, 'notify.files_skipped_one', 'notify.files_skipped_n'), { n: formatNumber(n, locale) });

/** The progress panel's counts line: found or current / total, elapsed time, time left. */
export function progressCounts(p: ImportProgress, tr: Tr, locale: string): string {
	const parts: string[] = [];
	if (p.active && p.phase === 'listing')
		parts.push(tr(pluralAboveOne(p.found, 'system.files_found_one', 'system.files_found_n'), { n: formatNumber(p.found, locale) }));
	else parts.push(`${formatNumber(p.current, locale)} / ${formatNumber(p.total, locale)}`);
	if (p.elapsedMs > 0) parts.push(formatMinSec(p.elapsedMs / 1000));
	const left = secondsLeft(p);
	if (left !== null) parts.push(left < 5 ? tr('system.almost_done') : tr('system.time_left', { time: formatMinSec(left) }));
	if (!p.active && p.skipped > 0) parts.push(skippedText(p.skipped, tr, locale));
	return parts.join(' · ');
}

function createImportProgressStore() {
	const state = writable<ImportProgress>({ ...IMPORT_START });
	const finished = writable(0);
	let startedAt = 0;
	let samples: PaceSample[] = [];
	let snapshot: Library | null = null;
	let resetTimer: ReturnType<typeof setTimeout> | null = null;
	let releases: Unlisten[] = [];
	let generation = 0;

	const cancelReset = () => {
		if (resetTimer !== null) clearTimeout(resetTimer);
		resetTimer = null;
	};

	function takeSnapshot(libraryId: number | null) {
		cancelReset();
		if (libraryId === null || snapshot?.id === libraryId) return;
		snapshot = get(libraryStore).libraries.find((l) => l.id === libraryId) ?? null;
	}

	function endOfRun() {
		state.update((s) => ({ ...s, active: false, stopping: false }));
		snapshot = null;
		cancelReset();
		resetTimer = setTimeout(() => {
			resetTimer = null;
			startedAt = 0;
			samples = [];
			state.set({ ...IMPORT_START });
		}, IMPORT_RESET_MS);
	}

	// The reload after the latest end of import, while it waits or runs.
	let reload: { libraryId: number | null; waiting: boolean; done: Promise<void> } | null = null;

	// Library content and list, once the page's import calls have their answer: the reload would
	// otherwise compete with the answer's transfer and parse. Ends of import that come while it
	// still waits (the folders of a rescan) share it.
	function reloadAfterImport(libraryId: number | null): Promise<void> {
		if (reload?.waiting && reload.libraryId === libraryId) return reload.done;
		const mine = { libraryId, waiting: true, done: Promise.resolve() };
		mine.done = (async () => {
			await callsSettled(IMPORT_CALLS);
			mine.waiting = false;
			viewCache.invalidateAll();
			try {
				await libraryContentStore.refresh();
				await libraryStore.refresh();
			} catch (e) {
				console.error('[import] rechargement :', e);
			} finally {
				if (reload === mine) reload = null;
			}
		})();
		reload = mine;
		return mine.done;
	}

	async function completed(p: Record<string, unknown>) {
		const cancelled = p.cancelled === true;
		const libraryId = idOf(p.library_id) ?? get(state).libraryId;
		const before = snapshot;
		samples = [];
		state.update((s) => ({ ...s, cancelled, percent: 100, elapsedMs: num(p.duration_ms), skipped: num(p.skipped), pace: 0 }));
		await reloadAfterImport(libraryId);
		state.update((s) => ({ ...s, added: 0 }));
		finished.update((n) => n + 1);
		if (cancelled) {
			const after = get(libraryStore).libraries.find((l) => l.id === libraryId);
			const message =
				before && after ? partialImportText(before, after, (k) => get(t)(k), get(currentLocale)) : null;
			toasts.push({
				type: 'warning',
				title: get(t)('notify.import_partial'),
				message: message ?? get(t)('notify.import_partial_none'),
				duration: PARTIAL_TOAST_MS
			});
		}
		endOfRun();
	}

	const handlers: Record<string, (p: Record<string, unknown>) => unknown> = {
		'import-start': (p) => {
			const libraryId = idOf(p.library_id);
			takeSnapshot(libraryId);
			startedAt = Date.now();
			samples = [];
			state.set({ ...IMPORT_START, active: true, libraryId, directory: text(p.directory) });
		},
		'import-listing': (p) => {
			const libraryId = idOf(p.library_id);
			takeSnapshot(libraryId);
			state.update((s) => ({
				...s,
				active: true,
				cancelled: false,
				libraryId,
				directory: text(p.directory),
				phase: 'listing',
				found: num(p.found)
			}));
		},
		'import-progress': (p) => {
			const now = Date.now();
			if (startedAt === 0) startedAt = now;
			const libraryId = idOf(p.library_id);
			takeSnapshot(libraryId);
			const current = num(p.current);
			// Another folder of a rescan starts its own count.
			if (samples.length > 0 && current < samples[samples.length - 1].current) samples = [];
			samples = addPaceSample(samples, { at: now, current });
			state.update((s) => ({
				...s,
				active: true,
				cancelled: false,
				added: num(p.added),
				libraryId,
				directory: text(p.directory),
				phase: 'importing',
				current,
				total: num(p.total),
				pace: measuredPace(samples),
				percent: num(p.percent),
				fileName: text(p.file_name),
				elapsedMs: Date.now() - startedAt
			}));
		},
		'import-complete': (p) => completed(p),
		'rescan-complete': () => endOfRun()
	};

	return {
		subscribe: state.subscribe,
		/** Increases at the end of every import. */
		importsTermines: { subscribe: finished.subscribe },

		/** The reload that the end of an import into this library started and that still runs, or null. */
		reloading(libraryId: number): Promise<void> | null {
			return reload && reload.libraryId === libraryId ? reload.done : null;
		},

		/** Starts listening to the import events; a second call does nothing. */
		async init(): Promise<void> {
			if (releases.length > 0) return;
			const n = ++generation;
			const got = await Promise.all(
				Object.entries(handlers).map(([event, handle]) =>
					listen(event, (m) => {
						Promise.resolve(handle(asRecord(m.payload))).catch((e) => console.error(`[import] ${event} :`, e));
					})
				)
			);
			if (n !== generation) got.forEach((release) => release());
			else releases = got;
		},

		async stop(): Promise<void> {
			state.update((s) => ({ ...s, stopping: s.active }));
			try {
				await invoke('cancel_task', { taskId: 'import' });
			} catch (e) {
				console.error('[import] stop failed:', e);
			}
		},

		destroy(): void {
			generation++;
			releases.forEach((release) => release());
			releases = [];
			cancelReset();
		}
	};
}

export const importProgressStore = createImportProgressStore();
export const importsTermines = importProgressStore.importsTermines;

/** The library whose import the library pages show instead of their content, or null. */
export const importAffiche = derived([libraryStore, importProgressStore], ([libs, p]): number | null => {
	// A call runs: the library of its events once they come, else the selected one.
	if (libs.isImporting) return (p.active ? p.libraryId : null) ?? libs.librarySelected?.id ?? null;
	if (p.libraryId === null) return null;
	const library = libs.libraries.find((l) => l.id === p.libraryId);
	return library && (library.total_tracks ?? 0) === 0 ? p.libraryId : null;
});

/** A library's track count plus what the import running on it has added so far. */
export const pistesAvecImport = derived(
	importProgressStore,
	(p) => (library: Pick<Library, 'id' | 'total_tracks'>) =>
		(library.total_tracks ?? 0) + (p.libraryId !== null && p.libraryId === library.id ? p.added : 0)
);
