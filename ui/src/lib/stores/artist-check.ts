// The artist check: starts a check of the whole library or of one name, follows its progress
// events and opens the report dialog. Only the links between tracks and artists ever change.
import { derived, get, type Readable } from 'svelte/store';
import { errorText, invoke, listen, type Unlisten } from '$lib/bridge';
import ArtistCheckReport from '$lib/components/artist-check/ArtistCheckReport.svelte';
import { setLibraryHook } from '$lib/library/hooks';
import { libraryContentStore } from '$lib/stores/library';
import { t } from '$lib/stores/locale';
import { popinStore } from '$lib/stores/popin';
import { settingsStore } from '$lib/stores/settings';
import { applyProgress, artistCheckState, freshState, type DonePayload, type ProgressPayload } from './artist-check-state';

export * from './artist-check-state';

// An automatic run never replaces a dialog shown, the report or another.
const isDialogOpen = () => get(popinStore).isOpen;

function createArtistCheck() {
	const state = artistCheckState;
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
