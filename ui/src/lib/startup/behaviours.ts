// Document-wide behaviours the root layout installs; each returns its removal.
import { opener } from '$lib/bridge';

const EXTERNAL = /^(https?|mailto|tel):/i;

/** The address a click should hand to the system opener, or null to let it navigate. */
export function externalAddress(target: EventTarget | null, ownOrigin: string): string | null {
	if (!(target instanceof Element)) return null;
	const link = target.closest('a[href]');
	if (!(link instanceof HTMLAnchorElement)) return null;
	const href = link.href;
	if (!EXTERNAL.test(href)) return null;
	let origin: string;
	try {
		origin = new URL(href).origin;
	} catch {
		return null;
	}
	return origin === ownOrigin ? null : href;
}

/** Links to other sites open in the system browser or mail client; the page stays. */
export function installExternalLinks(doc: Document = document): () => void {
	const onClick = (event: MouseEvent) => {
		const address = externalAddress(event.target, doc.location.origin);
		if (address === null) return;
		event.preventDefault();
		opener.openUrl(address).catch((e) => console.error('[liens] ouverture impossible :', e));
	};
	doc.addEventListener('click', onClick, true);
	return () => doc.removeEventListener('click', onClick, true);
}

/** True inside an input, a text area or an editable element. */
export function isEditable(target: EventTarget | null): boolean {
	if (!(target instanceof Element)) return false;
	return target.closest('input, textarea, [contenteditable]:not([contenteditable="false"])') !== null;
}

/** The webview's own menu only inside fields; the application opens its own menus elsewhere. */
export function installContextMenuGuard(doc: Document = document): () => void {
	const onMenu = (event: MouseEvent) => {
		if (!isEditable(event.target)) event.preventDefault();
	};
	doc.addEventListener('contextmenu', onMenu);
	return () => doc.removeEventListener('contextmenu', onMenu);
}
