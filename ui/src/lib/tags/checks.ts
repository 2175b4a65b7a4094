// Tag problems over the workshop's files, the counters, and filling the album artist.
import { effectiveValue as value, type EditableField, type WorkshopFile } from '$lib/stores/tag-workshop';

export type CheckKey = 'essential' | 'genre' | 'album_artist' | 'featuring';
export type FixAction = 'online' | 'fill_album_artist' | 'clean';

export interface Check {
	key: CheckKey;
	fix: FixAction;
	/** The files it counts, in list order. */
	paths: string[];
}

const blank = (f: WorkshopFile, field: EditableField): boolean => value(f, field).trim() === '';

/** " feat ", " ft. ", " featuring " and the like, with whitespace on both sides. */
export const FEATURING = /\s(?:feat\.?|ft\.?|featuring)\s/iu;
const FEATURING_TAIL = /\s+(?:feat\.?|ft\.?|featuring)\s[\s\S]*$/iu;

const RULES: readonly { key: CheckKey; fix: FixAction; test: (f: WorkshopFile) => boolean }[] = [
	{ key: 'essential', fix: 'online', test: (f) => blank(f, 'title') || blank(f, 'artist') || blank(f, 'album') },
	{ key: 'genre', fix: 'online', test: (f) => blank(f, 'genre') },
	{ key: 'album_artist', fix: 'fill_album_artist', test: (f) => blank(f, 'album_artist') },
	{ key: 'featuring', fix: 'clean', test: (f) => FEATURING.test(value(f, 'artist')) }
];

/** The checks with at least one readable file, in table order. */
export function runChecks(files: readonly WorkshopFile[]): Check[] {
	return problemsOf(files).checks;
}

export interface Problems {
	checks: Check[];
	/** Readable files under any check. */
	count: number;
	/** The files to list when only problems are shown: unreadable ones and those counted. */
	files: WorkshopFile[];
}

/** The checks, the problem count and the problem files, in one pass over the files. */
export function problemsOf(files: readonly WorkshopFile[]): Problems {
	const paths: string[][] = RULES.map(() => []);
	const listed: WorkshopFile[] = [];
	let count = 0;
	for (const f of files) {
		if (!f.readable) {
			listed.push(f);
			continue;
		}
		let any = false;
		for (let r = 0; r < RULES.length; r++) {
			if (RULES[r].test(f)) {
				paths[r].push(f.path);
				any = true;
			}
		}
		if (any) {
			count++;
			listed.push(f);
		}
	}
	const checks: Check[] = [];
	RULES.forEach((rule, r) => {
		if (paths[r].length > 0) checks.push({ key: rule.key, fix: rule.fix, paths: paths[r] });
	});
	return { checks, count, files: listed };
}

/** An unreadable file, or one under any check. */
export function hasProblem(f: WorkshopFile): boolean {
	return !f.readable || RULES.some((r) => r.test(f));
}

export interface Counters {
	/** Edited fields plus one per pending cover. */
	changes: number;
	changedFiles: number;
	selected: number;
}

/** Counts over readable files; files in `writing` are being written and count as saved. */
export function countChanges(
	files: readonly WorkshopFile[],
	selected: ReadonlySet<string>,
	writing: ReadonlySet<string> = new Set()
): Counters {
	let changes = 0;
	let changedFiles = 0;
	let sel = 0;
	for (const f of files) {
		if (!f.readable) continue;
		if (selected.has(f.path)) sel++;
		if (writing.has(f.path)) continue;
		const n = Object.keys(f.edits).length + (f.pendingCover ? 1 : 0);
		if (n > 0) {
			changes += n;
			changedFiles++;
		}
	}
	return { changes, changedFiles, selected: sel };
}

/** An artist without its trailing "feat. …" part. */
export function withoutFeaturing(artist: string): string {
	return artist.replace(FEATURING_TAIL, '').trim();
}

export interface AlbumArtistFill {
	value: string;
	/** The readable files whose album artist is blank. */
	paths: string[];
}

/**
 * The most frequent artist (without its "feat." part) over the readable files in display
 * order, the first met winning a tie, and the files it goes to; null without any artist.
 */
export function albumArtistFill(files: readonly WorkshopFile[]): AlbumArtistFill | null {
	const counts = new Map<string, number>();
	for (const f of files) {
		if (!f.readable) continue;
		const a = withoutFeaturing(value(f, 'artist'));
		if (a !== '') counts.set(a, (counts.get(a) ?? 0) + 1);
	}
	let best: string | null = null;
	let bestCount = 0;
	// Map order is first-met order, and only a strictly larger count replaces the best.
	for (const [a, n] of counts) {
		if (n > bestCount) {
			best = a;
			bestCount = n;
		}
	}
	if (best === null) return null;
	return { value: best, paths: files.filter((f) => f.readable && blank(f, 'album_artist')).map((f) => f.path) };
}
