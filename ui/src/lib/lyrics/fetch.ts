// The lyrics of a track from the backend: one request in flight per path, shared by the panel,
// the background fetch and the mini player; a refresh asks the backend to search again.
import { writable } from 'svelte/store';
import { invoke } from '$lib/bridge';
import { i18nKey } from '$lib/i18n/text';
import { readStorage, writeStorage } from '$lib/storage';

export type LyricsSource = 'sidecar' | 'lrclib' | 'manual' | 'server' | 'none';

export interface Lyrics {
	source: LyricsSource | string;
	plain: string | null;
	synced: string | null;
}

const inFlight = new Map<string, Promise<Lyrics | null>>();

/** `get_lyrics`, shared with a request for the same path still in flight. */
export function fetchLyrics(path: string): Promise<Lyrics | null> {
	const running = inFlight.get(path);
	if (running) return running;
	const request = invoke<Lyrics | null>('get_lyrics', { path }).finally(() => {
		if (inFlight.get(path) === request) inFlight.delete(path);
	});
	inFlight.set(path, request);
	return request;
}

/** `refresh_lyrics`: the backend forgets what it stored and searches again. */
export function refreshLyrics(path: string): Promise<Lyrics | null> {
	inFlight.delete(path);
	return invoke<Lyrics | null>('refresh_lyrics', { path });
}

/** Whether an answer holds something to show. */
export const hasLyrics = (lyrics: Lyrics | null | undefined): lyrics is Lyrics =>
	!!lyrics && lyrics.source !== 'none' && (!!lyrics.plain || !!lyrics.synced);

const SOURCE_LABELS: Record<string, string> = {
	sidecar: i18nKey('mini.src_sidecar'),
	lrclib: i18nKey('mini.src_lrclib'),
	manual: i18nKey('mini.src_manual'),
	server: i18nKey('mini.src_server')
};

/** The label of a source: a dictionary key, or the source as it came. */
export const sourceLabel = (source: string, t: (key: string) => string): string => (SOURCE_LABELS[source] ? t(SOURCE_LABELS[source]) : source);

const PANEL_KEY = 'lyrics-panel-open';

function createPanelOpened() {
	const store = writable(readStorage(PANEL_KEY) === 'true');
	store.subscribe((open) => writeStorage(PANEL_KEY, open ? 'true' : 'false'));
	return {
		subscribe: store.subscribe,
		open: () => store.set(true),
		close: () => store.set(false),
		toggle: () => store.update((o) => !o)
	};
}

/** The lyrics panel, kept open or closed across starts. */
export const lyricsPanelOpened = createPanelOpened();
