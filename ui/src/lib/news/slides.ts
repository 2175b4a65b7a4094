// The news slides by the version that brought them, and the slides a version shows.

export type SlideAction =
	| { kind: 'route'; path: string }
	/** `path` when the setting is "true", else the online settings. */
	| { kind: 'feature'; setting: 'radios' | 'podcasts'; path: string }
	| { kind: 'organize' }
	| { kind: 'folders' }
	| { kind: 'composers' };

export interface Logo {
	icon: string;
	/** A brand name shown as is, or a dictionary key when `key` is set. */
	label: string;
	key?: boolean;
}

export interface Slide {
	id: string;
	icon: string;
	colors: readonly [string, string];
	satellites: readonly string[];
	logos?: readonly Logo[];
	action?: SlideAction;
	/** Set on the slides of an earlier version shown after the running version's own. */
	since?: string;
}

export const BASE_VERSION = '0.4.0';

const online = '/settings/online';

export const SLIDE_TABLE: Readonly<Record<string, readonly Slide[]>> = {
	'0.4.0': [
		{
			id: 'servers',
			icon: 'lucide:server',
			colors: ['#0ea5e9', '#6366f1'],
			satellites: [],
			logos: [
				{ icon: 'lucide:server-cog', label: 'Jellyfin' },
				{ icon: 'lucide:music-4', label: 'Navidrome' },
				{ icon: 'lucide:cast', label: 'DLNA' },
				{ icon: 'lucide:radio-tower', label: 'Subsonic' },
				{ icon: 'lucide:hard-drive', label: 'TrueNAS' },
				{ icon: 'lucide:database', label: 'Synology' }
			],
			action: { kind: 'route', path: '/settings/storage' }
		},
		{ id: 'sources', icon: 'lucide:layers', colors: ['#8b5cf6', '#0ea5e9'], satellites: ['lucide:hard-drive', 'lucide:server', 'lucide:cloud'] },
		{
			id: 'radios',
			icon: 'lucide:radio',
			colors: ['#f97316', '#e11d48'],
			satellites: [],
			logos: [
				{ icon: 'lucide:globe', label: 'Radio Browser' },
				{ icon: 'lucide:history', label: 'whats_new.logo_history', key: true },
				{ icon: 'lucide:audio-waveform', label: 'AAC · MP3 · HLS' },
				{ icon: 'lucide:network', label: 'UPnP' },
				{ icon: 'lucide:speaker', label: 'Sonos' },
				{ icon: 'lucide:text-quote', label: 'whats_new.logo_live_title', key: true }
			],
			action: { kind: 'feature', setting: 'radios', path: '/radios' }
		},
		{
			id: 'podcasts',
			icon: 'lucide:podcast',
			colors: ['#8b5cf6', '#c026d3'],
			satellites: [],
			logos: [
				{ icon: 'lucide:mic', label: 'Apple Podcasts' },
				{ icon: 'lucide:rss', label: 'RSS' },
				{ icon: 'lucide:trophy', label: 'Top 100' },
				{ icon: 'lucide:download', label: 'whats_new.logo_offline', key: true },
				{ icon: 'lucide:file-code', label: 'OPML' }
			],
			action: { kind: 'feature', setting: 'podcasts', path: '/podcasts' }
		},
		{
			id: 'podcast_listening',
			icon: 'lucide:headphones',
			colors: ['#6366f1', '#0ea5e9'],
			satellites: ['lucide:download', 'lucide:wifi-off', 'lucide:play'],
			action: { kind: 'feature', setting: 'podcasts', path: '/podcasts/downloads' }
		},
		{
			id: 'podcast_preview',
			icon: 'lucide:eye',
			colors: ['#f59e0b', '#e11d48'],
			satellites: ['lucide:star', 'lucide:list', 'lucide:heart'],
			action: { kind: 'feature', setting: 'podcasts', path: '/podcasts' }
		},
		{
			id: 'sidebar_organize',
			icon: 'lucide:panel-left',
			colors: ['#10b981', '#0d9488'],
			satellites: ['lucide:grip-vertical', 'lucide:eye-off', 'lucide:pin'],
			action: { kind: 'organize' }
		}
	],
	'0.4.2': [
		{ id: 'folder_covers', icon: 'lucide:folder-open', colors: ['#f59e0b', '#d97706'], satellites: ['lucide:image', 'lucide:folder'], action: { kind: 'folders' } },
		{
			id: 'lastfm',
			icon: 'lucide:audio-lines',
			colors: ['#e11d48', '#f97316'],
			satellites: [],
			logos: [
				{ icon: 'lucide:radio-receiver', label: 'Last.fm' },
				{ icon: 'lucide:brain', label: 'ListenBrainz' }
			],
			action: { kind: 'route', path: online }
		},
		{ id: 'm4a_tags', icon: 'lucide:tag', colors: ['#10b981', '#0ea5e9'], satellites: ['lucide:file-audio', 'lucide:pencil'] },
		{ id: 'playback_start', icon: 'lucide:play-circle', colors: ['#8b5cf6', '#0ea5e9'], satellites: ['lucide:power', 'lucide:repeat'], action: { kind: 'route', path: '/settings/general' } }
	],
	'0.4.3': [
		{ id: 'artist_split', icon: 'lucide:users', colors: ['#8b5cf6', '#ec4899'], satellites: ['lucide:user', 'lucide:split', 'lucide:user'], action: { kind: 'route', path: '/settings/storage' } },
		{ id: 'composers', icon: 'lucide:feather', colors: ['#10b981', '#0ea5e9'], satellites: ['lucide:music', 'lucide:book-open', 'lucide:piano'], action: { kind: 'composers' } },
		{ id: 'mac_polish', icon: 'lucide:sparkles', colors: ['#94a3b8', '#64748b'], satellites: ['lucide:laptop', 'lucide:wand-sparkles', 'lucide:app-window'] }
	]
};

/** A version's own slides, then (for any other version than the first) those of 0.4.0 marked "since". */
export function slidesOf(version: string): Slide[] {
	const own = SLIDE_TABLE[version];
	if (!own) return [];
	if (version === BASE_VERSION) return [...own];
	return [...own, ...SLIDE_TABLE[BASE_VERSION].map((s) => ({ ...s, since: BASE_VERSION }))];
}

export const MIN_ROW = 9;

/** A drifting row: the logos repeated to at least nine, then doubled so that it loops. */
function fill(logos: readonly Logo[]): Logo[] {
	if (logos.length === 0) return [];
	const row: Logo[] = [];
	for (let i = 0; row.length < MIN_ROW; i = (i + 1) % logos.length) row.push(logos[i]);
	return [...row, ...row];
}

/** The two rows of pills: logos at even positions, then at odd ones (all when a row would be empty). */
export function logoRows(logos: readonly Logo[]): [Logo[], Logo[]] {
	const even = logos.filter((_, i) => i % 2 === 0);
	const odd = logos.filter((_, i) => i % 2 === 1);
	return [fill(even.length ? even : logos), fill(odd.length ? odd : logos)];
}

/** Where the satellites float: left or right, top or bottom, in percent. */
export const SATELLITE_PLACES = [
	{ left: '15%', top: '44%' },
	{ right: '15%', top: '24%' },
	{ right: '25%', bottom: '14%' }
] as const;
export const SATELLITE_STAGGER_S = 1.4;
