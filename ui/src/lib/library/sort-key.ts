// Title sort key and the one collator every name sort uses.

const ARTICLE = /^(?:(?:the|le|la|les)\s+|l')/i;

/** Marks removed, trimmed, one leading article dropped, lower-cased. */
export function sortKey(title: string | null | undefined): string {
	const plain = (title ?? '').normalize('NFD').replace(/[\u0300-\u036f]/g, '').trim();
	return plain.replace(ARTICLE, '').toLowerCase();
}

/** The rail letter of a name: A–Z, else "#". */
export function sortLetter(title: string | null | undefined): string {
	const first = sortKey(title).charAt(0).toUpperCase();
	return first >= 'A' && first <= 'Z' ? first : '#';
}

const collators = new Map<string, Intl.Collator>();

/** One collator per locale, numeric and base-sensitive. */
export function sharedCollator(locale: string): Intl.Collator {
	let c = collators.get(locale);
	if (!c) {
		c = new Intl.Collator(locale, { sensitivity: 'base', numeric: true });
		collators.set(locale, c);
	}
	return c;
}

/** Compares two titles by their sort keys. */
export function compareTitles(a: string | null | undefined, b: string | null | undefined, locale: string): number {
	return sharedCollator(locale).compare(sortKey(a), sortKey(b));
}

/** The index of the first item of each letter, with its letter (the rail scrolls to them). */
export function letterStarts(items: readonly { letter: string }[]): Map<number, string> {
	const out = new Map<number, string>();
	let last = '';
	items.forEach((item, i) => {
		if (item.letter !== last) out.set(i, (last = item.letter));
	});
	return out;
}
