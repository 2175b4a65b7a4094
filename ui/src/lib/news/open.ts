// Opening the news in the dialog host, by hand or by itself after start-up.
import { get } from 'svelte/store';
import { miniPlayerActive } from '$lib/player/compact';
import { libraryStore } from '$lib/stores/library';
import { popinStore } from '$lib/stores/popin';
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
