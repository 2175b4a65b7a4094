import { GLOSSARY_IDS } from './text';

// The news slides, by id.
const NEWS_SLIDES = [
	'servers',
	'sources',
	'radios',
	'podcasts',
	'podcast_listening',
	'podcast_preview',
	'sidebar_organize',
	'folder_covers',
	'lastfm',
	'm4a_tags',
	'playback_start',
	'artist_split',
	'composers',
	'mac_polish'
];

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
	'glossary.*.name': GLOSSARY_IDS,
	'glossary.*.short': GLOSSARY_IDS,
	'glossary.*.long': GLOSSARY_IDS,
	'whats_new.slides.*.title': NEWS_SLIDES,
	'whats_new.slides.*.text': NEWS_SLIDES,
	'playlist_icons.*': ['cloud', 'coffee', 'fire', 'gift', 'headphones', 'heart', 'leaf', 'lightning', 'moon', 'music', 'star', 'sun'],
	'smart.field.*': ['created_at', 'disc_number', 'duration', 'favorite', 'is_available', 'track_number'],
	'smart.op.*': [
		'after',
		'before',
		'between',
		'contains',
		'ends_with',
		'eq',
		'gt',
		'gte',
		'in_last',
		'in_top_played',
		'is',
		'is_empty',
		'is_false',
		'is_not',
		'is_not_empty',
		'is_true',
		'lt',
		'lte',
		'neq',
		'not_contains',
		'not_in_last',
		'starts_with'
	],
	'smart.preset.*': [
		'best_rated',
		'best_rated_hint',
		'forgotten',
		'forgotten_hint',
		'hires',
		'hires_hint',
		'most_played',
		'most_played_hint',
		'never_played',
		'never_played_hint',
		'recent',
		'recent_hint',
		'top_artists',
		'top_artists_hint',
		'top_genres',
		'top_genres_hint'
	]
};
