// The news module of start-up: the top bar's button, the support prompt, the automatic opening.
import { fillSlot } from '$lib/frame/slots';
import { autoOpenNews } from './open';
import SupportPrompt from './SupportPrompt.svelte';
import WhatsNewButton from './WhatsNewButton.svelte';

export { openNews } from './open';
export { whatsNew } from './store';

let installed = false;

/** Fills the two slots once, then opens the news by themselves when they should. */
export function startNews(): void {
	if (!installed) {
		installed = true;
		fillSlot('whatsNewButton', WhatsNewButton);
		fillSlot('supportPrompt', SupportPrompt);
	}
	autoOpenNews();
}
