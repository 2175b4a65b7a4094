// The maker's pages and address, values of the build: an empty one hides its link, and the
// support card goes when all four support links are empty.

export interface AboutLinks {
	makerName: string;
	makerSite: string;
	contact: string;
	patreon: string;
	kofi: string;
	paypal: string;
	star: string;
}

export interface SupportLink {
	id: 'patreon' | 'kofi' | 'paypal' | 'star';
	label: string;
	icon: string;
	href: string;
	/** The main, amber button. */
	main: boolean;
}

const text = (v: unknown): string => (typeof v === 'string' ? v.trim() : '');

/** Only web and mail addresses; anything else counts as empty. */
function address(v: unknown): string {
	const s = text(v);
	return /^https?:\/\//i.test(s) ? s : '';
}

export function readLinks(raw: Record<string, unknown> | undefined): AboutLinks {
	const r = raw ?? {};
	const contact = text(r.contact);
	return {
		makerName: text(r.makerName),
		makerSite: address(r.makerSite),
		contact: /^[^\s@<>]+@[^\s@<>]+$/.test(contact) ? contact : '',
		patreon: address(r.patreon),
		kofi: address(r.kofi),
		paypal: address(r.paypal),
		star: address(r.star)
	};
}

/** The support links with an address, in their order. */
export function supportLinks(links: AboutLinks): SupportLink[] {
	const all: SupportLink[] = [
		{ id: 'patreon', label: 'support.patreon', icon: 'lucide:heart-handshake', href: links.patreon, main: true },
		{ id: 'kofi', label: 'support.kofi', icon: 'lucide:coffee', href: links.kofi, main: false },
		{ id: 'paypal', label: 'support.paypal', icon: 'lucide:hand-coins', href: links.paypal, main: false },
		{ id: 'star', label: 'support.star', icon: 'lucide:star', href: links.star, main: false }
	];
	return all.filter((l) => l.href !== '');
}

export const aboutLinks: AboutLinks = readLinks(typeof __KV_BUILD_VALUES__ === 'undefined' ? undefined : __KV_BUILD_VALUES__.links);
