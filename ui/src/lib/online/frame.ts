// The online stores' part of the frame: loading and reloading them for a profile, and the
// sidebar's favourite shows.
import { fillSlot, setFrameHook } from '$lib/frame/slots';
import SidebarPodcasts from '$lib/components/podcasts/SidebarPodcasts.svelte';
import { podcastStore } from '$lib/stores/podcasts';
import { radioStore } from '$lib/stores/radios';

export function installOnlineFrame(): () => void {
	const removals = [
		setFrameHook('loadOnline', (kind, profilId) => (kind === 'podcasts' ? podcastStore : radioStore).ensureLoaded(profilId)),
		setFrameHook('reloadOnline', (kind, profilId) => (kind === 'podcasts' ? podcastStore : radioStore).load(profilId)),
		fillSlot('pinnedPodcasts', SidebarPodcasts)
	];
	return () => removals.forEach((r) => r());
}
