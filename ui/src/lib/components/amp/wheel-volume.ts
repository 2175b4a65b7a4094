// The mouse wheel over the amplifier's display: one volume step per 70 ms at most, the page
// left still.
import { ampRemoteStore } from '$lib/stores/amp-remote';

const EVERY_MS = 70;

export function wheelVolume(node: HTMLElement, enabled: boolean) {
	let on = enabled;
	let last = -Infinity;
	const onWheel = (e: WheelEvent) => {
		if (!on || e.deltaY === 0) return;
		e.preventDefault();
		if (e.timeStamp - last < EVERY_MS) return;
		last = e.timeStamp;
		void ampRemoteStore.send({ type: 'volume_step', zone: 'main', up: e.deltaY < 0 });
	};
	node.addEventListener('wheel', onWheel, { passive: false });
	return {
		update: (value: boolean) => (on = value),
		destroy: () => node.removeEventListener('wheel', onWheel)
	};
}
