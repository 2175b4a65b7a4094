// The mix editor, hosted by the frame's smart-playlist slot: absent slot, nothing to open.
import { get } from 'svelte/store';
import { frameSlots } from '$lib/frame/slots';
import { popinStore } from '$lib/stores/popin';

/** Opens the editor titled `title`, on a user mix when `playlistId` is given; false when absent. */
export function openMixEditor(title: string, playlistId?: number): boolean {
	const Editor = get(frameSlots).smartPlaylistEditor;
	if (!Editor) return false;
	const props = playlistId === undefined ? { mix: true } : { playlistId, mix: true };
	popinStore.open(title, Editor, props, { size: 'xl', flush: true, icon: 'lucide:shuffle' });
	return true;
}
