// The sidebar's open row: one audio file or a folder of them, played from outside the libraries.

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
