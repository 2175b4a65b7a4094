// The browser's languages, read without failing.

export function readBrowserLanguages(): readonly string[] {
	try {
		const nav = globalThis.navigator;
		if (!nav) return [];
		return nav.languages?.length ? nav.languages : nav.language ? [nav.language] : [];
	} catch {
		return [];
	}
}
