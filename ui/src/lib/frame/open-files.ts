// The sidebar's open row: one audio file or a folder of them, played from outside the libraries.
import { get } from 'svelte/store';
import { dialog, invoke } from '$lib/bridge';
import { plural } from '$lib/i18n/text';
import { toasts } from '$lib/stores/toasts';
import { frameHooks } from './slots';

/** The extensions the file chooser offers. */
export const OPEN_EXTENSIONS = ['mp3', 'flac', 'ogg', 'm4a', 'dsf', 'dff'] as const;

/** An audio file as `open_file` and `open_files` describe it (the fields read here). */
export interface OpenedFile {
	path: string;
	audio_format: string;
	file_size: number;
	duration: number;
	bits_per_sample: number;
	bitrate: number;
	sample_rate: number;
	channels: number;
	tags?: Record<string, unknown> & { attached_images?: unknown[]; custom_tags?: unknown[] };
}

const MIME: Record<string, string> = {
	MP3: 'audio/mpeg',
	FLAC: 'audio/flac',
	OGG: 'audio/ogg',
	ALAC: 'audio/mp4',
	AAC: 'audio/mp4',
	DSF: 'audio/x-dsf',
	DFF: 'audio/x-dff',
	WAV: 'audio/wav',
	AIFF: 'audio/aiff'
};

const TAG_FIELDS = ['title', 'artist', 'album', 'album_artist', 'year', 'genre', 'track_number', 'disc_number'] as const;

/** True when the file carries embedded pictures. */
export const hasPictures = (file: OpenedFile): boolean => (file.tags?.attached_images?.length ?? 0) > 0;

/** The file's cache row for `create_library_cache`: tags (null when absent), properties, all tags as JSON. */
export function cacheRow(file: OpenedFile, thumbnailPath: string | null): Record<string, unknown> {
	const tags = file.tags ?? {};
	const row: Record<string, unknown> = { path: file.path };
	for (const field of TAG_FIELDS) row[field] = tags[field] ?? null;
	Object.assign(row, {
		duration: file.duration,
		bitrate: file.bitrate,
		bits_per_sample: file.bits_per_sample,
		sample_rate: file.sample_rate,
		channels: file.channels,
		audio_format: file.audio_format,
		mime_type: MIME[file.audio_format] ?? 'application/octet-stream',
		file_size: file.file_size,
		extra_tags: JSON.stringify(tags),
		thumbnail_path: thumbnailPath
	});
	return row;
}

type Translate = (key: string, values?: Record<string, string | number>) => string;

/** What `playFolder` works with: the folder dialog, the bridge, the queue, the toasts, the texts. */
export interface PlayFolderDeps {
	openDialog: (options: { title: string; directory: true }) => Promise<unknown>;
	invoke: <T>(command: string, args?: Record<string, unknown>) => Promise<T>;
	replaceQueue: (files: OpenedFile[]) => unknown;
	toast: (toast: { type: 'success'; title: string; message: string }) => unknown;
	t: Translate;
}

let folderStarting = false;

/**
 * Plays a chosen folder without importing it: its files replace the queue, then each one gets
 * its thumbnail and cache row, one after the other. A call while another is still starting
 * (dialog open, folder being read) does nothing. Resolves with the number of files queued.
 */
export async function playFolder(deps: PlayFolderDeps): Promise<number> {
	if (folderStarting) return 0;
	folderStarting = true;
	let files: OpenedFile[];
	try {
		const directory = await deps.openDialog({ title: deps.t('actions.dialog_select_folder'), directory: true });
		if (typeof directory !== 'string') return 0;
		const got = await deps.invoke<OpenedFile[]>('open_files', { directory });
		if (!Array.isArray(got) || got.length === 0) return 0;
		files = got;
		await deps.replaceQueue(files);
		const n = files.length;
		deps.toast({
			type: 'success',
			title: deps.t('notify.playlist_updated'),
			message: deps.t(plural(n, 'notify.files_to_playlist_one', 'notify.files_to_playlist_n'), { n })
		});
	} catch (e) {
		console.error('[ouvrir] dossier :', e);
		return 0;
	} finally {
		folderStarting = false;
	}
	for (const file of files) {
		try {
			const thumbnail = hasPictures(file)
				? await deps.invoke<string | null>('save_thumbnail_from_file', { path: file.path })
				: null;
			await deps.invoke('create_library_cache', { payload: cacheRow(file, thumbnail) });
		} catch (e) {
			console.error('[ouvrir] cache :', file.path, e);
		}
	}
	return files.length;
}

/** `playFolder` with the window's dialog, bridge, queue hook and toasts. */
export function playFolderHere(t: Translate): Promise<number> {
	return playFolder({
		openDialog: (options) => dialog.open<string>(options),
		invoke,
		replaceQueue: (files) => get(frameHooks).replaceQueueWithFiles?.(files),
		toast: (toast) => toasts.push(toast),
		t
	});
}
