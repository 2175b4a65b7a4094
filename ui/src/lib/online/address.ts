// What the search field of the online pages reads as an address rather than a search term.

const SCHEME = /^(?:https?|feed|itpc|pcast|podcast):/i;
// A dotted host name, a slash, any path; no white space anywhere.
const BARE = /^[a-z0-9](?:[a-z0-9-]*[a-z0-9])?(?:\.[a-z0-9](?:[a-z0-9-]*[a-z0-9])?)+\/\S*$/i;

/** True when the trimmed text begins with a feed scheme, or is a host name with a path. */
export function isAddress(text: string): boolean {
	const s = text.trim();
	if (s === '') return false;
	return SCHEME.test(s) || BARE.test(s);
}
