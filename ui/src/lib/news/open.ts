// Opening the news in the dialog host, by hand or by itself after start-up.
import { get } from 'svelte/store';
import { goto } from '$app/navigation';
import { sectionPath } from '$lib/frame/nav';
import { miniPlayerActive } from '$lib/player/compact';
import { libraryStore } from '$lib/stores/library';
import { popinStore } from '$lib/stores/popin';
import { settingsStore } from '$lib/stores/settings';
import { sidebarOrganize } from '$lib/stores/sidebar';
import type { SlideAction } from './slides';
import { whatsNew } from './store';
import WhatsNewCarousel from './WhatsNewCarousel.svelte';

export const AUTO_OPEN_DELAY_MS = 1_200;

/** Shows the carousel; `open` follows the dialog until the host shows anything else. */
export function openNews(): void {
	if (!whatsNew.hasSlides) return;
	whatsNew.markViewed();
	whatsNew.setOpen(true);
	popinStore.open(`Kalvestra ${whatsNew.version}`, WhatsNewCarousel, {}, { bare: true, size: 'lg' });
	const shown = get(popinStore);
	let stop: (() => void) | null = null;
	let done = false;
	stop = popinStore.subscribe((s) => {
		if (done || (s.isOpen && s.component === shown.component && s.props === shown.props)) return;
		done = true;
		whatsNew.setOpen(false);
		queueMicrotask(() => stop?.());
	});
}

/** After the libraries are loaded: opens the news once, unless hidden, without a library, or over a dialog or the mini player. */
export function autoOpenNews(later: (run: () => void, ms: number) => unknown = setTimeout): void {
	if (!whatsNew.hasSlides || get(whatsNew).hidden || get(libraryStore).libraries.length === 0) return;
	later(() => {
		if (get(popinStore).isOpen || get(miniPlayerActive)) return;
		openNews();
	}, AUTO_OPEN_DELAY_MS);
}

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
