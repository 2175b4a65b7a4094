// The radio's part of the frame: the player hands its transport to the station while one is set.
import { setRadioPort } from '$lib/player/neighbours';
import { radioPlayer } from '$lib/stores/radio-player';

export function installRadioFrame(): () => void {
	return setRadioPort({
		isActive: () => radioPlayer.isActive(),
		isPlaying: () => radioPlayer.isPlaying(),
		detach: () => radioPlayer.detach(),
		ended: () => radioPlayer.onEnded(),
		toggle: () => radioPlayer.toggle(),
		next: () => radioPlayer.next(),
		previous: () => radioPlayer.prev()
	});
}
