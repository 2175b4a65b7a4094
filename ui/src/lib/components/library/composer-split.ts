// A composer credit as individual composers, by the backend's composer rules.

export interface ComposerSplitConfig {
	/** Lower-cased credits that name no composer. */
	junk: string[];
	/** Lower-cased credit → its composers. */
	rules: Record<string, string[]>;
}

export const EMPTY_COMPOSER_SPLIT: ComposerSplitConfig = { junk: [], rules: {} };

const SEPARATORS = /[,;/\u0000]/;

/** The composers of `raw`: none for an empty or junk credit, a rule's list, else the parts. */
export function splitComposers(raw: string | null | undefined, config: ComposerSplitConfig): string[] {
	const credit = (raw ?? '').trim();
	const junk = new Set(config.junk.map((j) => j.toLowerCase()));
	if (credit === '' || junk.has(credit.toLowerCase())) return [];
	const lowered = credit.toLowerCase();
	if (Object.hasOwn(config.rules, lowered)) return [...config.rules[lowered]];
	const seen = new Set<string>();
	const out: string[] = [];
	for (const part of credit.split(SEPARATORS)) {
		const name = part.trim();
		const key = name.toLowerCase();
		if (name === '' || junk.has(key) || seen.has(key)) continue;
		seen.add(key);
		out.push(name);
	}
	return out;
}

/** The route of a composer's page. */
export function composerRoute(libraryId: number | string, name: string): string {
	return `/library/${libraryId}/composers/${encodeURIComponent(name)}`;
}
