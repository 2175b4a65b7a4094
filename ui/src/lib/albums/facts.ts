// Facts derived from an album's records and tracks: quality badges, menus, release and folder.
import { sharedCollator } from '$lib/library/sort-key';
import { bitrateText, isDsd, khz, qualityTier, shortQuality, type AudioFacts, type QualityTier } from '$lib/tracks/quality';
import type { TrackRow } from '$lib/tracks/row';
import { tagsOf } from '$lib/tracks/tag-cache';

const positive = (n: number | null | undefined): n is number => typeof n === 'number' && Number.isFinite(n) && n > 0;

/** Badge of an album from its best bits and rate: DSD name, "24/96", or nothing up to 16/48. */
export function albumShortQuality(bits: number | null | undefined, rate: number | null | undefined): string {
	if (bits === 1) return shortQuality({ bits_per_sample: 1, sample_rate: rate ?? null }, 'en');
	if (!positive(bits) || !positive(rate)) return '';
	if (bits <= 16 && rate <= 48000) return '';
	return `${bits}/${Math.floor(rate / 1000)}`;
}

/** Rank of a track's quality: 1-bit first, then bits, rate and bit rate. */
export function qualityScore(t: AudioFacts): number {
	if (t.bits_per_sample === 1) return 1e9;
	return (t.bits_per_sample ?? 0) * 1e6 + (t.sample_rate ?? 0) + (t.bitrate ?? 0) / 10000;
}

export interface BestQuality {
	tier: QualityTier;
	text: string;
}

/** The header badge: the best-scored track's tier and text. */
export function bestQuality(tracks: readonly AudioFacts[], locale: string): BestQuality | null {
	let best: AudioFacts | null = null;
	for (const t of tracks) if (!best || qualityScore(t) > qualityScore(best)) best = t;
	if (!best) return null;
	const tier = qualityTier(best);
	const format = (best.audio_format ?? best.extension ?? '').toUpperCase();
	let text: string;
	if (isDsd(best)) text = shortQuality(best, locale);
	else if (tier !== 'lossy' && positive(best.bits_per_sample) && positive(best.sample_rate))
		text = `${format} ${best.bits_per_sample} bit / ${khz(best.sample_rate, locale)} kHz`;
	else text = [format, bitrateText(best.bitrate, locale)].filter((s) => s !== '').join(' ');
	return { tier, text };
}

export interface GenreGroup {
	/** Lower-cased genre, the group's identity. */
	key: string;
	name: string;
	count: number;
}

/** Genres grouped without case: the most used spelling names a group, ties to the smaller text. */
export function genreGroups(albums: readonly { genre?: string | null }[], locale = 'fr'): GenreGroup[] {
	const groups = new Map<string, Map<string, number>>();
	for (const a of albums) {
		const g = (a.genre ?? '').trim();
		if (g === '') continue;
		const key = g.toLowerCase();
		const spellings = groups.get(key) ?? new Map<string, number>();
		spellings.set(g, (spellings.get(g) ?? 0) + 1);
		groups.set(key, spellings);
	}
	const out: GenreGroup[] = [];
	for (const [key, spellings] of groups) {
		let name = '';
		let most = 0;
		let count = 0;
		for (const [s, n] of spellings) {
			count += n;
			if (n > most || (n === most && s < name)) [name, most] = [s, n];
		}
		out.push({ key, name, count });
	}
	const c = sharedCollator(locale);
	return out.sort((a, b) => b.count - a.count || c.compare(a.name, b.name));
}

/** Album count per year, newest first. */
export function yearCounts(albums: readonly { year?: number | string | null }[]): { year: number; count: number }[] {
	const counts = new Map<number, number>();
	for (const a of albums) {
		const y = Number(a.year);
		if (Number.isInteger(y) && y > 0) counts.set(y, (counts.get(y) ?? 0) + 1);
	}
	return [...counts].map(([year, count]) => ({ year, count })).sort((a, b) => b.year - a.year);
}

const FULL_DATE = /^(\d{4})-(\d{2})-(\d{2})/;

function fullDate(text: string | null | undefined): Date | null {
	const m = FULL_DATE.exec((text ?? '').trim());
	if (!m) return null;
	const d = new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3]), 12);
	return d.getMonth() === Number(m[2]) - 1 ? d : null;
}

function custom(row: TrackRow, name: string): string | null {
	const libres = tagsOf(row)?.libres;
	if (!libres) return null;
	for (const [k, v] of libres) if (k.toUpperCase() === name) return v;
	return null;
}

/** The release day, read at noon: RELEASEDATE, DATE, the year field, then ORIGINALDATE. */
export function releaseDate(tracks: readonly TrackRow[]): Date | null {
	for (const row of tracks) {
		const candidates = [custom(row, 'RELEASEDATE'), custom(row, 'DATE'), tagsOf(row)?.champs.get('year') ?? null, custom(row, 'ORIGINALDATE')];
		for (const c of candidates) {
			const d = fullDate(c);
			if (d) return d;
		}
	}
	return null;
}

/** The label: the publisher field, else the custom LABEL, ORGANIZATION or PUBLISHER. */
export function recordLabel(first: TrackRow | undefined): string | null {
	if (!first) return null;
	const field = tagsOf(first)?.champs.get('publisher');
	if (field) return field;
	for (const name of ['LABEL', 'ORGANIZATION', 'PUBLISHER']) {
		const v = custom(first, name)?.trim();
		if (v) return v;
	}
	return null;
}

/** The deepest folder holding every path. */
export function commonParent(paths: readonly string[]): string | null {
	const dirs = paths.filter((p) => typeof p === 'string' && p.includes('/')).map((p) => p.split('/').slice(0, -1));
	if (dirs.length === 0) return null;
	let common = dirs[0];
	for (const d of dirs.slice(1)) {
		let i = 0;
		while (i < common.length && i < d.length && common[i] === d[i]) i++;
		common = common.slice(0, i);
	}
	const joined = common.join('/');
	return joined === '' ? '/' : joined;
}
