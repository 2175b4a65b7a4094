import { get } from 'svelte/store';
import { goto } from '$app/navigation';
import { sectionPath } from '$lib/frame/nav';
import { libraryStore } from '$lib/stores/library';
import { settingsStore } from '$lib/stores/settings';
import { sidebarOrganize } from '$lib/stores/sidebar';
import type { SlideAction } from './slides';

/** What "Essayer" does once the dialog is closed. */
export async function runSlideAction(action: SlideAction): Promise<void> {
	const library = get(libraryStore).librarySelected;
	switch (action.kind) {
		case 'route':
			return goto(action.path);
		case 'feature':
			return goto(settingsStore.get(action.setting) === 'true' ? action.path : '/settings/online');
		case 'organize':
			sidebarOrganize.set(true);
			return;
		case 'folders':
			if (library) return goto(sectionPath('folders', library.id));
			return;
		case 'composers':
			if (!library) return;
			await settingsStore.set('artists_tab', 'composers');
			return goto(sectionPath('artists', library.id));
	}
}
