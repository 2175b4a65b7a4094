// Opens the column picker in the dialog host.
import { get } from 'svelte/store';
import { t } from '$lib/stores/locale';
import { popinStore } from '$lib/stores/popin';
import ColumnPicker from './ColumnPicker.svelte';

export function openColumnPicker(libraryId: number | null, resetWidths = true): void {
	popinStore.open(get(t)('columns.popin_title'), ColumnPicker, { libraryId, resetWidths }, { size: 'lg', icon: 'lucide:columns-3' });
}
