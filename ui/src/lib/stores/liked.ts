// The profile's liked tracks and recently played tracks, shared by every screen.
//
// liked: { paths: Set<string> }
//   refresh(): Promise<void>                 get_tracks_liked; logs and keeps the set on failure
//   like(path) / unlike(path): Promise<void> optimistic; rolled back and rejected on failure
//   toggle(path): Promise<void>
//   toggleAll(paths, like: boolean): Promise<void>  the calls run together
//   has(path): boolean
// likedCount: number
// recent: { tracks: RecentFile[], totalTracks: number }
//   refreshRecent(): Promise<void>           skipped while one runs; rejects on failure
//   clearRecent(): Promise<void>             emptied at once; rejects on failure
// recentCount: number (recent's totalTracks)
// pathOnlyRow(recordOrPath): TrackRow        a row for a path the library does not know
import { derived, get, writable, type Readable } from 'svelte/store';
import { invoke } from '$lib/bridge';
import type { TrackRow } from '$lib/tracks/row';
import { profilSelector } from './profiles';
import { sourceFilter } from './source-filter';

/** A liked or recent-file record (the fields the interface reads). */
export interface TrackRecord {
	path: string;
	title?: string | null;
	artist?: string | null;
	album?: string | null;
	album_artist?: string | null;
	year?: string | number | null;
	genre?: string | null;
	track_number?: number | null;
	disc_number?: number | null;
	duration?: number | null;
	bitrate?: number | null;
	bits_per_sample?: number | null;
	sample_rate?: number | null;
	channels?: number | null;
	audio_format?: string | null;
	mime_type?: string | null;
	file_size?: number | null;
	thumbnail_path?: string | null;
	play_count?: number | null;
	last_played_at?: string | null;
}

export type LikedRecord = TrackRecord;
export type RecentFile = TrackRecord;

export interface LikedState {
	paths: Set<string>;
}

export interface RecentState {
	tracks: RecentFile[];
	totalTracks: number;
}

const profilId = () => get(profilSelector).profilSelected?.id ?? null;

const countStore = writable(0);
/** The number of liked paths; follows every optimistic change at once. */
export const likedCount: Readable<number> = { subscribe: countStore.subscribe };

function createLiked() {
	const state = writable<LikedState>({ paths: new Set() });
	// Each change is one update of the set, so concurrent changes keep each other.
	const change = (path: string, add: boolean) =>
		state.update((s) => {
			const paths = new Set(s.paths);
			if (add) paths.add(path);
			else paths.delete(path);
			return { paths };
		});
	const has = (path: string) => get(state).paths.has(path);

	async function like(path: string): Promise<void> {
		const profil = profilId();
		if (profil === null || has(path)) return;
		change(path, true);
		countStore.update((n) => n + 1);
		try {
			await invoke('add_track_liked', { path, profilId: profil });
		} catch (e) {
			change(path, false);
			countStore.update((n) => Math.max(0, n - 1));
			throw e;
		}
	}

	async function unlike(path: string): Promise<void> {
		const profil = profilId();
		if (profil === null || !has(path)) return;
		change(path, false);
		countStore.update((n) => Math.max(0, n - 1));
		try {
			await invoke('remove_track_liked', { path, profilId: profil });
		} catch (e) {
			change(path, true);
			countStore.update((n) => n + 1);
			throw e;
		}
	}

	return {
		subscribe: state.subscribe,
		has,

		async refresh(): Promise<void> {
			const profil = profilId();
			if (profil === null) return;
			try {
				const list = await invoke<LikedRecord[] | null>('get_tracks_liked', { profilId: profil, sourceId: get(sourceFilter) });
				const paths = new Set((Array.isArray(list) ? list : []).map((r) => r.path));
				state.set({ paths });
				countStore.set(paths.size);
			} catch (e) {
				console.error('[likes] rechargement :', e);
			}
		},

		like,
		unlike,
		toggle: (path: string) => (has(path) ? unlike(path) : like(path)),

		/** Likes every path not yet liked, or unlikes every path; ends when all calls have ended. */
		async toggleAll(paths: readonly string[], likeThem: boolean): Promise<void> {
			const calls = likeThem ? paths.filter((p) => !has(p)).map(like) : paths.map(unlike);
			const results = await Promise.allSettled(calls);
			const failed = results.find((r): r is PromiseRejectedResult => r.status === 'rejected');
			if (failed) throw failed.reason;
		}
	};
}

export const liked = createLiked();

function createRecent() {
	const state = writable<RecentState>({ tracks: [], totalTracks: 0 });
	let busy = false;
	const args = () => ({ profilId: profilId() ?? 0, sourceId: get(sourceFilter) });

	return {
		subscribe: state.subscribe,

		async refreshRecent(): Promise<void> {
			if (busy) return;
			busy = true;
			try {
				const list = await invoke<RecentFile[] | null>('get_recent_files', args());
				const tracks = Array.isArray(list) ? list : [];
				state.set({ tracks, totalTracks: tracks.length });
			} finally {
				busy = false;
			}
		},

		async clearRecent(): Promise<void> {
			state.set({ tracks: [], totalTracks: 0 });
			await invoke('clear_recent_files', args());
		}
	};
}

export const recent = createRecent();

/** The number of recent tracks. */
export const recentCount: Readable<number> = derived(recent, (s) => s.totalTracks);

const orNull = <T>(v: T | null | undefined): T | null => (v === undefined ? null : v);

/** A row for a path the library does not know, from its liked or recent record (or the bare path). */
export function pathOnlyRow(source: TrackRecord | string): TrackRow {
	const record: TrackRecord = typeof source === 'string' ? { path: source } : source;
	const path = record.path;
	const filename = path.replace(/\\/g, '/').split('/').pop() ?? '';
	const dot = filename.lastIndexOf('.');
	const hasExt = dot > 0;
	const extension = hasExt ? filename.slice(dot + 1).toLowerCase() : '';
	const stem = hasExt ? filename.slice(0, dot) : filename;
	const title = (record.title ?? '').trim();
	return {
		id: `path:${path}`,
		path,
		filename,
		extension,
		size: record.file_size ?? 0,
		file_size: orNull(record.file_size),
		status: 'ok',
		is_available: true,
		error_message: null,
		title: title || stem,
		title_normalized: (record.title || stem).toLowerCase(),
		artist_id: null,
		library_artist_id: null,
		album_id: null,
		extra_tags: null,
		tags: null,
		last_scanned_at: null,
		rating: null,
		artist: orNull(record.artist),
		album: orNull(record.album),
		album_artist: orNull(record.album_artist),
		year: orNull(record.year),
		genre: orNull(record.genre),
		track_number: orNull(record.track_number),
		duration: orNull(record.duration),
		bitrate: orNull(record.bitrate),
		bits_per_sample: orNull(record.bits_per_sample),
		sample_rate: orNull(record.sample_rate),
		channels: orNull(record.channels),
		audio_format: orNull(record.audio_format),
		mime_type: orNull(record.mime_type),
		thumbnail_path: orNull(record.thumbnail_path),
		last_played_at: orNull(record.last_played_at),
		disc_number: record.disc_number ?? 1,
		play_count: record.play_count ?? 0,
		favorite: false,
		created_at: '',
		updated_at: ''
	};
}
