// What a station card, its menu and the player's star do: favourite toggling (one call at a
// time per station), playing a chosen stream, copying the stream address.
import { get, writable } from 'svelte/store';
import { errorText } from '$lib/bridge';
import { t } from '$lib/stores/locale';
import { radioPlayer } from '$lib/stores/radio-player';
import { radioStore } from '$lib/stores/radios';
import { toasts } from '$lib/stores/toasts';
import { findSaved, type Station, type StreamVariant } from './types';

const running = writable<ReadonlySet<string>>(new Set());
/** Stream addresses whose star call runs. */
export const starring = { subscribe: running.subscribe };

const failed = (e: unknown) => toasts.push({ type: 'error', title: get(t)('notify.error'), message: errorText(e) });

/** Saves the station, or removes the saved one it matches. */
export async function toggleFavourite(station: Station): Promise<void> {
	const key = station.stream_url;
	if (get(running).has(key)) return;
	running.update((s) => new Set(s).add(key));
	try {
		const saved = findSaved(radioStore.get().radios, station);
		if (saved) await radioStore.remove(saved.id);
		else await radioStore.add(station);
	} catch (e) {
		failed(e);
	} finally {
		running.update((s) => {
			const next = new Set(s);
			next.delete(key);
			return next;
		});
	}
}

/** The station with `variant` as its stream, without its list of variants. */
export function withVariant(station: Station, variant: StreamVariant): Station {
	const { variants: _variants, ...rest } = station;
	return { ...rest, stream_url: variant.stream_url, codec: variant.codec, bitrate: variant.bitrate, reduced_quality: variant.reduced_quality };
}

/** A saved station keeps the chosen stream; then it plays. */
export async function playVariant(station: Station, variant: StreamVariant, logoPath: string | null): Promise<void> {
	const saved = findSaved(radioStore.get().radios, station);
	try {
		if (saved) await radioStore.setStream(saved.id, variant);
	} catch (e) {
		failed(e);
		return;
	}
	await radioPlayer.play(withVariant(station, variant), logoPath, saved?.id ?? null);
}

/** A variant's label: codec ("?" when missing) and bitrate, joined by a middle dot. */
export function variantLabel(variant: StreamVariant): string {
	return [variant.codec || '?', variant.bitrate ? `${variant.bitrate} kbit/s` : null].filter(Boolean).join(' · ');
}

export async function copyStream(url: string): Promise<void> {
	try {
		await navigator.clipboard.writeText(url);
		toasts.push({ type: 'success', title: get(t)('radios.stream_copied') });
	} catch (e) {
		failed(e);
	}
}
