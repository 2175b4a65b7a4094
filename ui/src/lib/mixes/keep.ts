// Keeping a mix's draw as a playlist of the selected profile.
import { get } from 'svelte/store';
import { errorText, invoke } from '$lib/bridge';
import { plural, type Translate } from '$lib/i18n';
import { addArgs } from '$lib/playlists/add';
import { currentLocale, t } from '$lib/stores/locale';
import { DEFAULT_PLAYLIST_COLOR, playlistStore, type Playlist } from '$lib/stores/playlists';
import { profilSelector } from '$lib/stores/profiles';
import { toasts, type ToastType } from '$lib/stores/toasts';
import type { MixDescription } from './describe';
import { keepName } from './draws';

/** What a kept track needs: its path, and its library id when it has one. */
export interface KeptTrack {
	id?: unknown;
	path?: string | null;
}

export interface KeepDeps {
	profilId: () => number | null;
	create: (profilId: number, name: string, color: string) => Promise<Pick<Playlist, 'id' | 'name'>>;
	send: (command: string, args: Record<string, unknown>) => Promise<unknown>;
	refresh: () => Promise<unknown>;
	toast: (toast: { type: ToastType; title: string; message?: string }) => unknown;
	t: Translate;
	locale: string;
	now?: Date;
}

function liveDeps(): KeepDeps {
	return {
		profilId: () => get(profilSelector).profilSelected?.id ?? null,
		create: (profilId, name, color) => playlistStore.addPlaylist(profilId, name, null, color),
		send: (command, args) => invoke(command, args),
		refresh: () => playlistStore.refresh(),
		toast: (toast) => toasts.push(toast),
		t: get(t),
		locale: get(currentLocale)
	};
}

/** The colour of the kept playlist: a user mix's own, else the palette's first. */
export const keptColor = (mix: Pick<MixDescription, 'playlist'>): string => mix.playlist?.color || DEFAULT_PLAYLIST_COLOR;

/**
 * Creates the playlist and adds every track that has a path, one call at a time; a failed add
 * is skipped. Returns the number added, or null when nothing was kept (toast shown either way).
 */
export async function keepMix(mix: MixDescription, tracks: readonly KeptTrack[], deps: KeepDeps = liveDeps()): Promise<number | null> {
	const tr = deps.t;
	const profilId = deps.profilId();
	if (profilId === null) {
		deps.toast({ type: 'error', title: tr('mix_view.keep'), message: tr('smart.no_profile') });
		return null;
	}
	try {
		const name = keepName(mix.name, tr, deps.locale, deps.now);
		const created = await deps.create(profilId, name, keptColor(mix));
		let added = 0;
		for (const track of tracks) {
			if (!track.path) continue;
			const args = addArgs(created.id, { id: typeof track.id === 'string' ? track.id : String(track.id ?? ''), path: track.path });
			if (!args) continue;
			try {
				await deps.send('add_track_to_playlist', args);
				added++;
			} catch (e) {
				console.error('[mix] ajout :', e);
			}
		}
		await deps.refresh();
		deps.toast({ type: 'success', title: tr('mix_view.keep'), message: tr(plural(added, 'mix_view.kept_one', 'mix_view.kept'), { n: added, name: created.name }) });
		return added;
	} catch (e) {
		deps.toast({ type: 'error', title: tr('mix_view.keep'), message: errorText(e) });
		return null;
	}
}
