// Remote artwork is shown only from the hosts the page's image policy allows; anything else
// falls back to the placeholder rather than being blocked by the policy.
import { displayUrl } from '$lib/bridge';

const ALLOWED = [/^[a-z0-9-]+(?:\.[a-z0-9-]+)*\.mzstatic\.com$/, /^[a-z0-9-]+(?:\.[a-z0-9-]+)*\.dzcdn\.net$/, /^coverartarchive\.org$/, /^archive\.org$/, /^[a-z0-9-]+(?:\.[a-z0-9-]+)*\.archive\.org$/];

/** The address when it is an https image of an allowed host, else null. */
export function remoteArtwork(url: string | null | undefined): string | null {
	if (typeof url !== 'string' || url.trim() === '') return null;
	try {
		const u = new URL(url.trim());
		if (u.protocol !== 'https:') return null;
		return ALLOWED.some((r) => r.test(u.hostname.toLowerCase())) ? u.href : null;
	} catch {
		return null;
	}
}

/** A local cover first, else the allowed remote artwork, else null. */
export function artworkUrl(coverPath: string | null | undefined, imageUrl?: string | null): string | null {
	if (coverPath) {
		const local = displayUrl(coverPath);
		if (local) return local;
	}
	return remoteArtwork(imageUrl);
}
