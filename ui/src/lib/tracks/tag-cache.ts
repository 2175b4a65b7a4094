// Each row's tag record parsed once and kept by row id, until a list reloads its rows.

export interface ParsedTags {
	/** Tag fields by name, as texts. */
	champs: Map<string, string>;
	/** Custom tags by name, the first value of a name winning. */
	libres: Map<string, string>;
}

/** A tag value as text: trimmed text (empty gives nothing), a number or boolean as text. */
export function tagValue(v: unknown): string | null {
	if (typeof v === 'string') {
		const s = v.trim();
		return s === '' ? null : s;
	}
	if (typeof v === 'number' && Number.isFinite(v)) return String(v);
	if (typeof v === 'boolean') return String(v);
	return null;
}

/** Custom tags come as pairs [name, value] or {key|name, value}; only pairs of two texts count. */
function customPairs(raw: unknown): [string, string][] {
	if (!Array.isArray(raw)) return [];
	const out: [string, string][] = [];
	for (const item of raw) {
		let pair: unknown[] | null = null;
		if (Array.isArray(item) && item.length === 2) pair = item;
		else if (item && typeof item === 'object') {
			const o = item as Record<string, unknown>;
			pair = [o.key ?? o.name, o.value];
		}
		if (pair && typeof pair[0] === 'string' && typeof pair[1] === 'string') out.push([pair[0], pair[1]]);
	}
	return out;
}

export function parseTags(text: string | null | undefined): ParsedTags | null {
	if (typeof text !== 'string') return null;
	let record: unknown;
	try {
		record = JSON.parse(text);
	} catch {
		return null;
	}
	if (!record || typeof record !== 'object' || Array.isArray(record)) return null;
	const champs = new Map<string, string>();
	const libres = new Map<string, string>();
	for (const [name, value] of Object.entries(record as Record<string, unknown>)) {
		if (name === 'custom_tags') {
			for (const [k, v] of customPairs(value)) if (!libres.has(k)) libres.set(k, v);
			continue;
		}
		const v = tagValue(value);
		if (v !== null) champs.set(name, v);
	}
	return { champs, libres };
}

const cache = new Map<string, ParsedTags | null>();

export function tagsOf(row: { id: string | number; tags?: string | null }): ParsedTags | null {
	const id = String(row.id);
	if (cache.has(id)) return cache.get(id)!;
	const parsed = parseTags(row.tags);
	cache.set(id, parsed);
	return parsed;
}

/** Drops every parsed record; lists call it before showing freshly loaded rows. */
export function clearTagCache(): void {
	cache.clear();
}

/** The value of a "tag:" column key's rest ("composer" or "custom:MOOD"). */
export function tagColumnValue(row: { id: string | number; tags?: string | null }, field: string): string | null {
	const parsed = tagsOf(row);
	if (!parsed) return null;
	if (field.startsWith('custom:')) return tagValue(parsed.libres.get(field.slice(7)) ?? null);
	return parsed.champs.get(field) ?? null;
}
