// Library-wide maintenance shared by the Manage menu and the storage settings page: portrait and
// cover fetches, the image cache clean-up and artist link repair, with their notifications.
import { get } from 'svelte/store';
import { errorText, invoke } from '$lib/bridge';
import { formatBytes, formatNumber } from '$lib/i18n';
import { failureText } from '$lib/online/failure';
import { libraryContentStore } from '$lib/stores/library';
import { currentLocale, t } from '$lib/stores/locale';
import { toasts } from '$lib/stores/toasts';
import { fetchToast, type FetchAnswer } from './head';

type Translate = (key: string, values?: Record<string, string | number>) => string;
const tr: Translate = (key, values) => get(t)(key, values);

export interface CleanResult {
	supprimes?: number;
	alleges?: number;
	liberes?: number;
}

export interface RepairResult {
	links_created?: number;
	tracks_multi?: number;
	artists_created?: number;
	main_artist_fixed?: number;
}

/** Asks `ask` for each library in turn, adding found and errors; stops at the first cancelled answer. */
export async function sumFetches(libraryIds: readonly number[], ask: (libraryId: number) => Promise<FetchAnswer | null>): Promise<FetchAnswer> {
	const sum: FetchAnswer = { found: 0, errors: 0, cancelled: false, unreachable: 0 };
	for (const id of libraryIds) {
		const answer = await ask(id);
		sum.found = (sum.found ?? 0) + (answer?.found ?? 0);
		sum.errors = (sum.errors ?? 0) + (answer?.errors ?? 0);
		sum.unreachable = (sum.unreachable ?? 0) + (answer?.unreachable ?? 0);
		if (answer?.cancelled) {
			sum.cancelled = true;
			break;
		}
	}
	return sum;
}

function fetchFailed(e: unknown, title: string) {
	const text = errorText(e);
	if (text.includes('deja_en_cours')) toasts.push({ type: 'info', title, message: tr('library_head.fetch_running') });
	else toasts.push({ type: 'error', title: tr('notify.error'), message: failureText(text, tr) });
}

async function refreshContent() {
	try {
		await libraryContentStore.refresh();
	} catch (e) {
		console.error('[maintenance] rafraîchissement :', e);
	}
}

async function runFetch(title: string, doneKey: 'library_head.covers_done' | 'library_head.artist_images_done', work: () => Promise<FetchAnswer | null>): Promise<void> {
	let answer: FetchAnswer | null;
	try {
		answer = await work();
	} catch (e) {
		fetchFailed(e, title);
		return;
	}
	await refreshContent();
	toasts.push({ title, ...fetchToast(answer, doneKey, get(t)) });
}

/** Fetches the artists' portraits; `force` looks again for those already tried. */
export const fetchPortraits = (force: boolean): Promise<void> =>
	runFetch(tr('library_head.artist_images'), 'library_head.artist_images_done', () => invoke<FetchAnswer>('fetch_all_artist_images', { force }));

/** Fetches the missing covers of each library in turn. */
export const fetchAllCovers = (libraryIds: readonly number[]): Promise<void> =>
	runFetch(tr('library_head.covers'), 'library_head.covers_done', () =>
		sumFetches(libraryIds, (libraryId) => invoke<FetchAnswer>('fetch_all_album_covers', { libraryId }))
	);

/** The clean-up's message. */
export function cleanMessage(result: CleanResult | null, trans: Translate, locale: string): string {
	const deleted = result?.supprimes ?? 0;
	const shrunk = result?.alleges ?? 0;
	if (deleted === 0 && shrunk === 0) return trans('settings.clean_images_none');
	return trans('settings.clean_images_done', {
		n: formatNumber(deleted, locale),
		m: formatNumber(shrunk, locale),
		size: formatBytes(result?.liberes ?? 0, locale) || '0'
	});
}

export async function cleanImageCache(): Promise<void> {
	const title = tr('settings.clean_images');
	try {
		const result = await invoke<CleanResult>('clean_image_cache');
		toasts.push({ type: 'success', title, message: cleanMessage(result, tr, get(currentLocale)) });
	} catch (e) {
		console.error('[maintenance] nettoyage des images :', e);
		toasts.push({ type: 'error', title: tr('notify.error'), message: errorText(e) });
	}
}

/** The repair's message. */
export function repairMessage(result: RepairResult | null, trans: Translate, locale: string): string {
	const links = result?.links_created ?? 0;
	const fixed = result?.main_artist_fixed ?? 0;
	if (links === 0 && fixed === 0) return trans('settings.repair_links_none');
	const n = (v: number | undefined) => formatNumber(v ?? 0, locale);
	return trans('settings.repair_links_done', { links: n(links), multi: n(result?.tracks_multi), artists: n(result?.artists_created), fixed: n(fixed) });
}

export async function repairArtistLinks(): Promise<void> {
	const title = tr('settings.repair_links');
	try {
		const result = await invoke<RepairResult>('repair_artist_links', { libraryId: null });
		await refreshContent();
		toasts.push({ type: 'success', title, message: repairMessage(result, tr, get(currentLocale)) });
	} catch (e) {
		toasts.push({ type: 'error', title, message: errorText(e) });
	}
}
