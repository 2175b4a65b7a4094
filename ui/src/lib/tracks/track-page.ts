// What the track page derives from a track and its album's rows: tag facts, the quality panel,
// audio fact texts and the neighbours in the album's order.
import { recordLabel } from '$lib/albums/facts';
import { discOrder } from '$lib/albums/track-order';
import { formatNumber } from '$lib/i18n/format';
import { bitrateText, isDsd, khz, qualityTier, shortQuality, type AudioFacts } from './quality';
import type { TrackRow } from './row';
import { tagsOf } from './tag-cache';

const positive = (n: unknown): n is number => typeof n === 'number' && Number.isFinite(n) && n > 0;

function custom(row: TrackRow, names: string[]): string | null {
	const libres = tagsOf(row)?.libres;
	if (!libres) return null;
	for (const name of names) for (const [k, v] of libres) if (k.toUpperCase() === name && v.trim() !== '') return v.trim();
	return null;
}

function count(row: TrackRow, field: string, names: string[]): number | null {
	for (const text of [tagsOf(row)?.champs.get(field) ?? null, custom(row, names)]) {
		const n = Number.parseInt(text ?? '', 10);
		if (Number.isInteger(n) && n > 0) return n;
	}
	return null;
}

export interface TagFacts {
	composer: string | null;
	totalTracks: number | null;
	totalDiscs: number | null;
	label: string | null;
}

/** Facts from a row's tag record (the album-track row, which carries it). */
export function tagFacts(row: TrackRow | null | undefined): TagFacts {
	if (!row) return { composer: null, totalTracks: null, totalDiscs: null, label: null };
	return {
		composer: tagsOf(row)?.champs.get('composer') ?? custom(row, ['COMPOSER']),
		totalTracks: count(row, 'total_tracks', ['TRACKTOTAL', 'TOTALTRACKS']),
		totalDiscs: count(row, 'total_discs', ['DISCTOTAL', 'TOTALDISCS']),
		label: recordLabel(row)
	};
}

export type QualityLevel = 'HI-RES' | 'LOSSLESS' | 'LOSSY';

export interface QualityPanel {
	/** Dictionary key of the headline. */
	key: 'track_view.q_dsd' | 'track_view.q_hires' | 'track_view.q_cd' | 'track_view.q_lossless' | 'track_view.q_lossy';
	/** The parts of the line under it; words are dictionary keys marked by `word`. */
	parts: ({ word: string } | { text: string })[];
	level: QualityLevel;
}

const format = (r: AudioFacts) => (r.audio_format ?? r.extension ?? '').toUpperCase();

/** A rate in MHz with two decimals in the marks of `locale`: 2822400 → "2.82 MHz" in English. */
export const mhz = (rate: number, locale: string) =>
	`${formatNumber(rate / 1_000_000, locale, { minimumFractionDigits: 2, maximumFractionDigits: 2 })} MHz`;

/** The quality panel of a track: DSD, Hi-Res, CD or lossless, else lossy. */
export function qualityPanel(r: AudioFacts, locale: string): QualityPanel {
	if (isDsd(r)) {
		const parts: QualityPanel['parts'] = [{ text: shortQuality(r, locale) }];
		if (positive(r.sample_rate)) parts.push({ text: mhz(r.sample_rate, locale) });
		return { key: 'track_view.q_dsd', parts, level: 'HI-RES' };
	}
	const tier = qualityTier(r);
	const resolution = positive(r.bits_per_sample) && positive(r.sample_rate) ? `${r.bits_per_sample} bit / ${khz(r.sample_rate, locale)} kHz` : null;
	if (tier === 'hires') {
		return { key: 'track_view.q_hires', parts: [{ text: format(r) }, { word: 'track_view.lossless_word' }, ...(resolution ? [{ text: resolution }] : [])], level: 'HI-RES' };
	}
	if (tier === 'lossless') {
		const cd = r.bits_per_sample === 16 && r.sample_rate === 44100;
		return { key: cd ? 'track_view.q_cd' : 'track_view.q_lossless', parts: [{ text: format(r) }, { word: 'track_view.lossless_word' }, ...(resolution ? [{ text: resolution }] : [])], level: 'LOSSLESS' };
	}
	const rate = positive(r.bitrate) ? [{ text: bitrateText(r.bitrate, locale) }] : [];
	return { key: 'track_view.q_lossy', parts: [{ text: format(r) }, { word: 'track_view.lossy_word' }, ...rate], level: 'LOSSY' };
}

/** The sample rate fact: MHz for DSD, else kHz; null when unknown. */
export function sampleRateText(r: AudioFacts, locale: string): string | null {
	if (!positive(r.sample_rate)) return null;
	return isDsd(r) ? mhz(r.sample_rate, locale) : `${khz(r.sample_rate, locale)} kHz`;
}

/** The album's rows in disc, number and file order, with the neighbours of `trackId`. */
export function albumNeighbours<T extends TrackRow>(rows: readonly T[], trackId: string, locale = 'fr'): { order: T[]; index: number; prev: T | null; next: T | null } {
	const order = discOrder(rows, locale);
	const index = order.findIndex((r) => String(r.id) === String(trackId));
	return { order, index, prev: index > 0 ? order[index - 1] : null, next: index >= 0 && index < order.length - 1 ? order[index + 1] : null };
}

/** The folder part and the file name of a path. */
export function splitPath(path: string | null | undefined): { folder: string; name: string } {
	const p = path ?? '';
	const cut = p.lastIndexOf('/');
	return cut < 0 ? { folder: '', name: p } : { folder: p.slice(0, cut) || '/', name: p.slice(cut + 1) };
}
