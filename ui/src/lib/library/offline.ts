// Keep offline for a collection (an album of a server library, a server playlist): its remote
// tracks are queued for offline copies and a toast says how many.
import { get } from 'svelte/store';
import type { Translate } from '$lib/i18n/dictionary';
import { plural } from '$lib/i18n/text';
import { toasts } from '$lib/stores/toasts';
import { libraryHooks } from './hooks';

/** The remote paths of `rows`. */
export const remotePaths = (rows: readonly { path?: string | null }[]): string[] =>
	rows.map((r) => r.path ?? '').filter((p) => p.startsWith('remote://'));

/** Queues the remote paths of `rows`; failures are thrown. */
export async function keepRowsOffline(rows: readonly { path?: string | null }[], tr: Translate): Promise<void> {
	const keep = get(libraryHooks).keepOffline;
	if (!keep) return;
	const n = Number(await keep(remotePaths(rows))) || 0;
	toasts.push({ type: 'success', title: tr('servers.offline_keep'), message: tr(plural(n, 'servers.offline_added_one', 'servers.offline_added_n'), { n: String(n) }) });
}
