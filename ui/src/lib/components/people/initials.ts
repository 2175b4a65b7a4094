// The initials of a name for its avatar and the hue drawn from the name.
const LETTER = /\p{L}/u;

/**
 * The first letter (leading non-letters skipped) of the first word holding a letter, or, in
 * two-letter mode with several such words, of the first and the last; "" without any letter.
 */
export function initials(name: string | null | undefined, two = true): string {
	const words = (name ?? '').trim().split(/[\s\-_/&,.;]+/u).filter((w) => LETTER.test(w));
	if (words.length === 0) return '';
	const first = (w: string) => [...w].find((c) => LETTER.test(c))?.toUpperCase() ?? '';
	return two && words.length > 1 ? first(words[0]) + first(words[words.length - 1]) : first(words[0]);
}

/** (h × 31 + code) mod 360 folded over the lower-cased trimmed name, from 7. */
export function nameHue(name: string | null | undefined): number {
	let h = 7;
	for (const c of (name ?? '').trim().toLowerCase()) h = (h * 31 + (c.codePointAt(0) ?? 0)) % 360;
	return h;
}
