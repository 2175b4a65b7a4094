// The grid or list choice shared by every page that offers the switch ("viewMode").
import { writable } from 'svelte/store';
import { readStorage, writeStorage } from '$lib/storage';

export type ViewMode = 'grid' | 'list';
export const VIEW_MODE_STORAGE_KEY = 'viewMode';

const stored = (): ViewMode => (readStorage(VIEW_MODE_STORAGE_KEY) === 'list' ? 'list' : 'grid');

function createViewMode() {
	const mode = writable<ViewMode>(typeof window === 'undefined' ? 'grid' : stored());
	return {
		subscribe: mode.subscribe,
		set(value: ViewMode) {
			mode.set(value);
			writeStorage(VIEW_MODE_STORAGE_KEY, value);
		}
	};
}

export const viewMode = createViewMode();
