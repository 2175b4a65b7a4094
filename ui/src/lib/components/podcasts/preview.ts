// Opens the quick preview of a show in the dialog host.
import type { DirectoryResult, Subscription } from '$lib/podcasts/types';
import { popinStore } from '$lib/stores/popin';
import QuickPreview from './QuickPreview.svelte';

export function openPreview(result: DirectoryResult, subscription?: Subscription): void {
	popinStore.open(result.title, QuickPreview, { result, cover: subscription?.cover_path ?? null }, { size: 'xl', bare: true });
}
