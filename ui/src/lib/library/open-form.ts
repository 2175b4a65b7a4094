// Opens the library form in the dialog host: rename mode for a library, else create mode.
import { get } from 'svelte/store';
import LibraryForm from '$lib/components/library/LibraryForm.svelte';
import type { Library } from '$lib/stores/library';
import { t } from '$lib/stores/locale';
import { popinStore } from '$lib/stores/popin';

export function openLibraryForm(library: Library | null = null): void {
	const title = get(t)(library ? 'selector.rename_title' : 'library.create_library');
	popinStore.open(title, LibraryForm, { library });
}
