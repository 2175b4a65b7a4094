// The continue block: the item it features (the loaded file, else the latest played one),
// where that one resumes, the main button's words and the small items beside it.
import type { OpenedFile } from '$lib/frame/open-files';
import { extractYear } from '$lib/i18n/format';
import type { RecentFile } from '$lib/stores/liked';
import { firstPicture } from '$lib/stores/queue';
import type { QueueItem } from '$lib/tracks/queue-items';

/** A played file as the history keeps it, with the second it stopped at. */
export type HomeRecent = RecentFile & { last_position?: number | null };

export interface Featured {
	/** The file loaded in the player, or the latest recent file. */
	source: 'loaded' | 'recent';
	path: string;
	title: string;
	artist: string;
	album: string;
	year: string;
	/** Seconds; 0 when unknown. */
	duration: number;
	cover: string | null;
	/** The recent record of a `recent` item. */
	recent: HomeRecent | null;
}

export interface LoadedFile {
	pathFile: string | null;
	audioFile: OpenedFile | null;
}

const text = (v: unknown): string => (typeof v === 'string' ? v.trim() : '');

/** The file name without its extension. */
export function fileStem(path: string): string {
	const name = path.replace(/\\/g, '/').split('/').pop() ?? '';
	const dot = name.lastIndexOf('.');
	return dot > 0 ? name.slice(0, dot) : name;
}

const titleOf = (title: unknown, path: string, unknown: string) => text(title) || fileStem(path) || unknown;

/**
 * The loaded file when the player holds both its path and its record (cover: the queue entry's
 * when it is the same path, else the first attached picture); else the latest recent file; else null.
 */
export function featuredItem(
	loaded: LoadedFile,
	current: Pick<QueueItem, 'path' | 'cover'> | null | undefined,
	recents: readonly HomeRecent[],
	unknownTitle: string
): Featured | null {
	const file = loaded.audioFile;
	if (loaded.pathFile && file) {
		const tags = file.tags ?? {};
		const path = loaded.pathFile;
		return {
			source: 'loaded',
			path,
			title: titleOf(tags.title, path, unknownTitle),
			artist: text(tags.artist),
			album: text(tags.album),
			year: extractYear(tags.year),
			duration: file.duration > 0 ? file.duration : 0,
			cover: (current?.path === path ? current.cover : null) || firstPicture(file),
			recent: null
		};
	}
	const last = recents[0];
	if (!last) return null;
	return {
		source: 'recent',
		path: last.path,
		title: titleOf(last.title, last.path, unknownTitle),
		artist: text(last.artist),
		album: text(last.album),
		year: extractYear(last.year),
		duration: Number(last.duration) > 0 ? Number(last.duration) : 0,
		cover: last.thumbnail_path || null,
		recent: last
	};
}

/** Where the featured recent file resumes: 0 when a file is loaded or resuming is off. */
export function resumePosition(featured: Featured | null, resumeSetting: string | null | undefined): number {
	if (!featured || featured.source === 'loaded' || resumeSetting === 'false') return 0;
	const at = Number(featured.recent?.last_position);
	return Number.isFinite(at) && at > 0 ? at : 0;
}

/** Below this, a start plays from the beginning and the button reads "listen". */
export const RESUME_MIN_SECONDS = 5;

export type MainLabel = 'home.pause_short' | 'home.play' | 'home.resume_at' | 'home.listen';

/** The main button's words: play or pause for a loaded file, else resume or listen. */
export function mainLabel(featured: Featured | null, playing: boolean, resume: number): MainLabel {
	if (featured?.source === 'loaded') return playing ? 'home.pause_short' : 'home.play';
	return resume > RESUME_MIN_SECONDS ? 'home.resume_at' : 'home.listen';
}

/** Up to this many small items beside the featured one. */
export const SIDE_ITEMS = 4;

/** A track the random pick gave (the fields read). */
export interface PickedTrack {
	path: string;
	title?: string | null;
	artist?: string | null;
	duration?: number | null;
	thumbnail_path?: string | null;
	[field: string]: unknown;
}

export interface UpNext {
	entry: QueueItem;
	/** Its index in the queue. */
	index: number;
}

export interface SideItems {
	upNext: UpNext[];
	recent: HomeRecent[];
	random: PickedTrack[];
	/** How many items the random pick is wanted for (0: it is not needed). */
	missing: number;
}

/** A queue title that stands for none: empty, or the words given to an untitled entry. */
function realTitle(title: string | null | undefined, untitled: readonly string[]): boolean {
	const v = (title ?? '').trim();
	return v !== '' && !untitled.includes(v);
}

/**
 * The items beside the featured path: the queue's titled entries after the current one, then
 * recent files not shown yet, then the random pick's tracks not shown yet, four at most in all.
 */
export function sideItems(
	queue: { tracks: readonly QueueItem[]; currentIndex: number },
	recents: readonly HomeRecent[],
	picked: readonly PickedTrack[] | null,
	featuredPath: string | null,
	untitled: readonly string[] = []
): SideItems {
	const shown = new Set<string>(featuredPath ? [featuredPath] : []);
	const upNext: UpNext[] = [];
	if (queue.currentIndex >= 0) {
		for (let i = queue.currentIndex + 1; i < queue.tracks.length && upNext.length < SIDE_ITEMS; i++) {
			const entry = queue.tracks[i];
			if (!realTitle(entry.title, untitled)) continue;
			upNext.push({ entry, index: i });
			shown.add(entry.path);
		}
	}
	const recent: HomeRecent[] = [];
	for (const r of recents) {
		if (upNext.length + recent.length >= SIDE_ITEMS) break;
		if (shown.has(r.path)) continue;
		recent.push(r);
		shown.add(r.path);
	}
	const missing = SIDE_ITEMS - upNext.length - recent.length;
	const random: PickedTrack[] = [];
	for (const p of picked ?? []) {
		if (random.length >= missing) break;
		if (!p?.path || shown.has(p.path)) continue;
		random.push(p);
		shown.add(p.path);
	}
	return { upNext, recent, random, missing };
}
