// The artist check: starts a check of the whole library or of one name, follows its progress
// events and opens the report dialog. Only the links between tracks and artists ever change.
import { derived, get, writable, type Readable } from 'svelte/store';
import { errorText, invoke, listen, type Unlisten } from '$lib/bridge';
import ArtistCheckReport from '$lib/components/artist-check/ArtistCheckReport.svelte';
import { setLibraryHook } from '$lib/library/hooks';
import { libraryContentStore } from '$lib/stores/library';
import { t } from '$lib/stores/locale';
import { popinStore } from '$lib/stores/popin';
import { settingsStore } from '$lib/stores/settings';

export type Decision = 'split' | 'whole' | 'unknown';

export interface LiveEntry {
	name: string;
	decision: Decision;
	parts: string[];
}

export interface ArtistCheckState {
	running: boolean;
	done: number;
	total: number;
	current: string;
	live: LiveEntry[];
	/** Lower-cased name → image path. */
	images: Record<string, string>;
	startedAt: number;
	runId: number | null;
	error: string | null;
}

export interface ProgressPayload {
	done?: number;
	total?: number;
	name?: string;
	decision?: Decision | null;
	parts?: string[] | null;
	images?: Record<string, string> | null;
}

export interface DonePayload {
	run_id?: number | null;
	error?: string | null;
}

export const freshState = (running: boolean, now = Date.now()): ArtistCheckState => ({
	running,
	done: 0,
	total: 0,
	current: '',
	live: [],
	images: {},
	startedAt: now,
	runId: null,
	error: null
});

/** The state after one progress event. */
export function applyProgress(state: ArtistCheckState, p: ProgressPayload): ArtistCheckState {
	const next: ArtistCheckState = { ...state, running: true, done: p.done ?? state.done, total: p.total ?? state.total };
	if (!p.decision) next.current = p.name ?? '';
	else next.live = [...state.live, { name: p.name ?? '', decision: p.decision, parts: Array.isArray(p.parts) ? p.parts : [] }];
	if (p.images && Object.keys(p.images).length > 0) next.images = { ...state.images, ...p.images };
	return next;
}

/** Progress in percent, capped at 100; 0 while the total is unknown. */
export const progressPercent = (done: number, total: number) => (total > 0 ? Math.min(100, (done / total) * 100) : 0);

/** The remaining-time text, or null while it is not known (fewer than 3 names done, or none left). */
export function etaText(state: Pick<ArtistCheckState, 'running' | 'done' | 'total' | 'startedAt'>, now: number, tr: (key: string, v?: Record<string, string | number>) => string): string | null {
	if (!state.running || state.done < 3 || state.total <= state.done) return null;
	const seconds = ((now - state.startedAt) / 1000 / state.done) * (state.total - state.done);
	if (seconds < 60) return tr('artist_split.eta_less');
	return tr('artist_split.eta_min', { n: Math.ceil(seconds / 60) });
}

/** A name of exactly 30 characters may have been cut by an ID3v1 tag. */
export const mayBeTruncated = (name: string) => [...name].length === 30;

/** The newest 40 live entries that are not kept whole, newest first. */
export const liveShown = (live: readonly LiveEntry[]) =>
	live
		.filter((e) => e.decision !== 'whole')
		.slice(-40)
		.reverse();

// An automatic run never replaces a dialog shown, the report or another.
const isDialogOpen = () => get(popinStore).isOpen;

function createArtistCheck() {
	const state = writable<ArtistCheckState>(freshState(false));
	let started = false;
	let automatic = false;
	const releases: Unlisten[] = [];

	function openDialog(one: string | null = null): void {
		popinStore.open(get(t)('artist_split.report_title'), ArtistCheckReport, one ? { one } : {}, { size: 'lg', flush: true });
	}

	async function refreshContent(): Promise<void> {
		try {
			await libraryContentStore.refresh();
		} catch (e) {
			console.error('[artistes] rafraîchissement :', e);
		}
	}

	function end(runId: number | null, error: string | null): void {
		state.update((s) => ({ ...s, running: false, current: '', runId, error }));
		void refreshContent();
		if (automatic && !isDialogOpen() && get(state).live.some((e) => e.decision !== 'whole')) openDialog();
		automatic = false;
	}

	async function start(auto = false): Promise<void> {
		if (!auto) openDialog();
		if (get(state).running) return;
		automatic = auto;
		state.set(freshState(true));
		try {
			await invoke('artist_check_start');
		} catch (e) {
			const text = errorText(e);
			if (text !== 'busy') end(null, text);
		}
	}

	async function checkOne(name: string): Promise<void> {
		if (get(state).running) {
			openDialog();
			return;
		}
		automatic = false;
		state.set({ ...freshState(true), total: 1, current: name });
		openDialog(name);
		try {
			const runId = await invoke<number | null>('artist_check_name', { name });
			end(typeof runId === 'number' ? runId : null, null);
		} catch (e) {
			end(null, errorText(e));
		}
	}

	async function init(): Promise<void> {
		if (started) return;
		started = true;
		try {
			if ((await invoke<boolean>('artist_check_running')) === true) state.update((s) => ({ ...s, running: true }));
		} catch {
			// A failed ask counts as no check running.
		}
		const on = async <T>(event: string, handler: (payload: T) => void) => {
			try {
				releases.push(await listen<T>(event, (m) => handler(m.payload)));
			} catch (e) {
				console.error(`[artistes] écoute de ${event} impossible :`, errorText(e));
			}
		};
		await on<ProgressPayload>('artist-check-progress', (p) => state.update((s) => applyProgress(s, p ?? {})));
		await on<DonePayload>('artist-check-done', (p) => end(p?.run_id ?? null, p?.error ?? null));
		await on<unknown>('rescan-complete', () => {
			if (settingsStore.get('artist_check_auto') === 'true') void start(true);
		});
		releases.push(setLibraryHook('startArtistCheck', (names?: string[]) => (names && names.length === 1 ? checkOne(names[0]) : start(false))));
		releases.push(setLibraryHook('artistCheckProgress', progress));
	}

	function destroy(): void {
		for (const release of releases.splice(0)) release();
		started = false;
	}

	const progress: Readable<{ done: number; total: number } | null> = derived(state, (s) => (s.running ? { done: s.done, total: s.total } : null));

	return { subscribe: state.subscribe, init, destroy, start, checkOne, openDialog, progress };
}

export const artistCheck = createArtistCheck();
