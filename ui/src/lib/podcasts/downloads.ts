// The downloads page's figures: the summary, the space taken show by show with its colours, and
// the cards in order of first appearance.
import { formatBytes } from '$lib/i18n/format';

export interface DownloadEntry {
	id: number;
	podcast_id: number;
	podcast_title: string;
	cover_path: string | null;
	title: string;
	published_at: string | null;
	duration: number | null;
	file_path: string;
	position: number;
	played: boolean;
	size: number;
}

export const SHOW_COLOURS = ['#8b5cf6', '#d946ef', '#6366f1', '#0ea5e9', '#14b8a6'];
export const MUTED_COLOUR = 'var(--rg-mu)';

const sizeOf = (e: DownloadEntry) => (Number.isFinite(e.size) && e.size > 0 ? e.size : 0);

export interface DownloadSummary {
	count: number;
	bytes: number;
	played: number;
	playedBytes: number;
}

export function summarize(entries: readonly DownloadEntry[]): DownloadSummary {
	let bytes = 0;
	let played = 0;
	let playedBytes = 0;
	for (const e of entries) {
		bytes += sizeOf(e);
		if (e.played) {
			played++;
			playedBytes += sizeOf(e);
		}
	}
	return { count: entries.length, bytes, played, playedBytes };
}

export interface ShowCard {
	podcastId: number;
	title: string;
	cover: string | null;
	entries: DownloadEntry[];
	bytes: number;
	/** Its colour among the five largest, else the muted one. */
	colour: string;
}

/** The shows in order of first appearance, the five largest coloured by decreasing size. */
export function showCards(entries: readonly DownloadEntry[]): ShowCard[] {
	const byId = new Map<number, ShowCard>();
	for (const e of entries) {
		let card = byId.get(e.podcast_id);
		if (!card) {
			card = { podcastId: e.podcast_id, title: e.podcast_title, cover: e.cover_path, entries: [], bytes: 0, colour: MUTED_COLOUR };
			byId.set(e.podcast_id, card);
		}
		card.entries.push(e);
		card.bytes += sizeOf(e);
	}
	const cards = [...byId.values()];
	[...cards]
		.sort((a, b) => b.bytes - a.bytes)
		.slice(0, SHOW_COLOURS.length)
		.forEach((c, i) => (c.colour = SHOW_COLOURS[i]));
	return cards;
}

export interface SpacePart {
	/** The show's id, or null for the others together. */
	podcastId: number | null;
	name: string;
	bytes: number;
	colour: string;
	/** Its share of the bar in percent. */
	width: number;
}

/** The bar's parts: the coloured shows in order of appearance, then the others when above 0. */
export function spaceParts(cards: readonly ShowCard[], othersName: string): SpacePart[] {
	const total = cards.reduce((s, c) => s + c.bytes, 0);
	const width = (bytes: number) => (total > 0 ? (bytes / total) * 100 : 0);
	const parts: SpacePart[] = cards
		.filter((c) => c.colour !== MUTED_COLOUR)
		.map((c) => ({ podcastId: c.podcastId, name: c.title, bytes: c.bytes, colour: c.colour, width: width(c.bytes) }));
	const rest = cards.filter((c) => c.colour === MUTED_COLOUR).reduce((s, c) => s + c.bytes, 0);
	if (rest > 0) parts.push({ podcastId: null, name: othersName, bytes: rest, colour: MUTED_COLOUR, width: width(rest) });
	return parts;
}

/** A size for the page: "0" where the formatter gives nothing. */
export function sizeText(bytes: number | null | undefined, locale: string): string {
	return formatBytes(bytes, locale) || '0';
}

/** The toast after a deletion, from the backend's pair [episodes, bytes freed]. */
export function freedText(answer: unknown, template: string, locale: string): string {
	const [n, bytes] = Array.isArray(answer) ? answer : [0, 0];
	return template.replace('{n}', new Intl.NumberFormat(locale).format(Number(n) || 0)).replace('{size}', sizeText(Number(bytes) || 0, locale));
}
