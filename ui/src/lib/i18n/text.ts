/** Values for the placeholders of a text, by placeholder name. */
export type Values = Readonly<Record<string, string | number>>;

/** A placeholder: a name in braces, such as {n} or {name}. */
export const PLACEHOLDER = /\{([A-Za-z_][A-Za-z0-9_]*)\}/g;

/** The placeholder names of `text`, in order of appearance (a repeated one is listed again). */
export function placeholders(text: string): string[] {
	return Array.from(text.matchAll(PLACEHOLDER), (m) => m[1]);
}

/**
 * Replaces every placeholder of `text` that `values` names, in one pass: a value is never read
 * again for placeholders, and `$&`-like sequences in it stay as written. A placeholder that
 * `values` does not name stays visible as written.
 */
export function fill(text: string, values: Values): string {
	return text.replace(PLACEHOLDER, (whole, name: string) =>
		Object.hasOwn(values, name) ? String(values[name]) : whole
	);
}

/** A stretch of a text: plain text, or a placeholder slot with the value given for it. */
export type Segment =
	| { readonly kind: 'text'; readonly text: string }
	| { readonly kind: 'slot'; readonly name: string; readonly value: string };

/**
 * Cuts `text` at its placeholders so a caller can wrap a value in markup of its own (bold a
 * name) without rendering HTML. Without `values` every placeholder becomes a slot with an empty
 * value; with `values`, only the named ones do and the others stay in the text as written.
 * Adjacent text stretches are merged and empty ones dropped.
 */
export function segments(text: string, values?: Values): Segment[] {
	const out: Segment[] = [];
	const pushText = (chunk: string) => {
		if (!chunk) return;
		const last = out[out.length - 1];
		if (last?.kind === 'text') out[out.length - 1] = { kind: 'text', text: last.text + chunk };
		else out.push({ kind: 'text', text: chunk });
	};
	let at = 0;
	for (const m of text.matchAll(PLACEHOLDER)) {
		const name = m[1];
		pushText(text.slice(at, m.index));
		if (!values) out.push({ kind: 'slot', name, value: '' });
		else if (Object.hasOwn(values, name)) out.push({ kind: 'slot', name, value: String(values[name]) });
		else pushText(m[0]);
		at = m.index + m[0].length;
	}
	pushText(text.slice(at));
	return out;
}

/** The key for a count: `keyOne` for exactly 1, `keyMany` otherwise (0 included). */
export function plural<K extends string>(n: number, keyOne: K, keyMany: K): K {
	return n === 1 ? keyOne : keyMany;
}

/** The key for a count where 0 reads as singular: `keyOne` up to 1, `keyMany` above 1. */
export function pluralAboveOne<K extends string>(n: number, keyOne: K, keyMany: K): K {
	return n > 1 ? keyMany : keyOne;
}

/**
 * Marks a literal dictionary key kept in a table rather than passed straight to `t`, so the
 * dictionary checks see it. Returns the key unchanged.
 */
export function i18nKey<K extends string>(key: K): K {
	return key;
}

/** The ids that glossary markup may name; each has `name`, `short` and `long` below `glossary.<id>`. */
export const GLOSSARY_IDS = [
	'dac',
	'pcm',
	'sample_rate',
	'bit_depth',
	'dsd',
	'dop',
	'shared',
	'exclusive',
	'resampling',
	'dsp',
	'replay_gain',
	'bit_perfect'
] as const;

export type GlossaryId = (typeof GLOSSARY_IDS)[number];

/** A marked stretch: two opening brackets, an id, a bar, a text and two closing brackets. */
export const GLOSSARY_MARK = /\[\[([a-z_]+)\|([^\]]*)\]\]/g;

export function isGlossaryId(id: string): id is GlossaryId {
	return (GLOSSARY_IDS as readonly string[]).includes(id);
}

/** A stretch of a text with glossary markup: plain text, or a term with its glossary id. */
export type GlossaryPart =
	| { readonly kind: 'text'; readonly text: string }
	| { readonly kind: 'term'; readonly id: GlossaryId; readonly text: string };

/**
 * Splits `text` at its marked stretches. A stretch whose id is a glossary id becomes a term;
 * one with any other id becomes plain text. Adjacent text stretches are merged.
 */
export function glossaryParts(text: string): GlossaryPart[] {
	const out: GlossaryPart[] = [];
	const pushText = (chunk: string) => {
		if (!chunk) return;
		const last = out[out.length - 1];
		if (last?.kind === 'text') out[out.length - 1] = { kind: 'text', text: last.text + chunk };
		else out.push({ kind: 'text', text: chunk });
	};
	let at = 0;
	for (const m of text.matchAll(GLOSSARY_MARK)) {
		pushText(text.slice(at, m.index));
		const [, id, shown] = m;
		if (isGlossaryId(id)) out.push({ kind: 'term', id, text: shown });
		else pushText(shown);
		at = m.index + m[0].length;
	}
	pushText(text.slice(at));
	return out;
}

/** `text` with every marked stretch replaced by its text alone, for uses that do not render it. */
export function stripGlossary(text: string): string {
	return text.replace(GLOSSARY_MARK, (_whole, _id: string, shown: string) => shown);
}
