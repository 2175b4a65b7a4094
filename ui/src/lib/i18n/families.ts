/**
 * Dictionary keys that code builds at run time. Each entry maps a template, where `*` stands
 * for the one part computed at run time, to every value that part takes; code writes the
 * template as a template literal with one `${...}` in that place (`t(\`glossary.${id}.name\`)`).
 * The dictionary checks accept such a call only when its template is declared here, and need
 * every expansion in every language.
 */
export const KEY_FAMILIES: Readonly<Record<string, readonly string[]>> = {
	'columns.*': [
		'album',
		'album_artist',
		'artist',
		'audio_format',
		'bitrate',
		'bits_per_sample',
		'channels',
		'cover',
		'created_at',
		'disc_number',
		'duration',
		'extension',
		'file_size',
		'filename',
		'genre',
		'last_played_at',
		'path',
		'play_count',
		'quality',
		'rating',
		'sample_rate',
		'title',
		'track_number',
		'year'
	],
	'columns.tag.*': [
		'arranged_by',
		'bpm',
		'comment',
		'compilation',
		'composer',
		'conductor',
		'copyright',
		'encoded_by',
		'encoding_settings',
		'interpreted_by',
		'isrc',
		'key',
		'language',
		'lyricist',
		'media_type',
		'mood',
		'original_artist',
		'part_of_set',
		'publisher',
		'remix_artist',
		'subtitle',
		'total_discs'
	],
	'playlist_icons.*': ['cloud', 'coffee', 'fire', 'gift', 'headphones', 'heart', 'leaf', 'lightning', 'moon', 'music', 'star', 'sun']
};
