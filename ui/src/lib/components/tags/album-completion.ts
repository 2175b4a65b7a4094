// Opens the online album completion over the files being edited.
import { get } from 'svelte/store';
import { t } from '$lib/stores/locale';
import { popinStore } from '$lib/stores/popin';
import type { CompletionWorkshop, MatchTarget } from '$lib/tags/album-match';
import AlbumMatchDialog from './AlbumMatchDialog.svelte';

/** Shows the dialog; `onapplied` gets the number of values and of files changed. */
export function openAlbumCompletion(targets: MatchTarget[], workshop: CompletionWorkshop, onapplied?: (values: number, files: number) => void): void {
	popinStore.open(get(t)('workshop.complete_online'), AlbumMatchDialog, { targets, workshop, onapplied }, { size: 'xxl', bare: true });
}
