// The settings the interface knows, each with its default; every value is text.

export const settingsDefaults = Object.freeze({
	language: 'fr',
	auto_start: 'false',
	minimize_to_tray: 'true',
	show_notifications: 'false',
	scan_on_startup: 'false',
	play_on_start: 'false',
	single_click_play: 'false',
	resume_playback: 'true',
	listen_threshold: 'auto',
	gapless: 'true',
	prevent_sleep: 'true',
	system_media_controls: 'true',
	wasapi_exclusive: 'false',
	dsd_dop: 'false',
	show_sleep_timer: 'true',
	show_whats_new_button: 'true',
	show_theme_toggle: 'true',
	theme: 'dark',
	contrast: 'normal',
	visual_effects: 'auto',
	blurred_backgrounds: 'precomputed',
	accent_color: '',
	show_favorites: 'true',
	show_help_bubbles: 'true',
	window_controls_style: 'auto',
	window_controls_position: 'right',
	mini_volume_layout: 'vertical',
	shortcuts: '',
	library_tabs_position: 'both',
	library_tabs: '["tracks","artists","albums","genres","folders"]',
	track_columns: '["artist","album","rating","duration"]',
	track_column_widths: '{}',
	artists_tab: 'artists',
	auto_download_artist_images: 'true',
	artist_check_auto: 'false',
	duplicate_version: 'local',
	current_source: '0',
	sidebar_collapsed: 'false',
	sidebar_footer_collapsed: 'false',
	sidebar_order: '["playlists","online","pins"]',
	sidebar_playlists_order: '[]',
	show_sidebar_playlists: 'true',
	show_open_buttons: 'true',
	show_pinned_albums: 'true',
	show_pinned_artists: 'true',
	pins_hint_dismissed: 'false',
	show_liked_in_playlists: 'true',
	show_recent_in_playlists: 'true',
	show_recent_in_home: 'true',
	network_players: 'false',
	airplay: 'false',
	amp_remote: 'false',
	amp_remote_open: 'false',
	amp_remote_mini: 'false',
	podcasts: 'false',
	podcast_play_mode: 'stream',
	podcast_speed: '1',
	podcast_refresh: '6h',
	podcast_cleanup: '24h',
	podcast_country: '',
	radios: 'false',
	radio_country: ''
} as const);

export type SettingKey = keyof typeof settingsDefaults;
export type SettingsMap = Record<SettingKey, string>;

export function isSettingKey(key: string): key is SettingKey {
	return Object.prototype.hasOwnProperty.call(settingsDefaults, key);
}

// Keys that count as on only when exactly "true", whatever their default.
const STRICT_ON = new Set<SettingKey>(['show_open_buttons']);

/**
 * Reading convention: a key whose default is "true" is on unless its value is exactly "false";
 * one whose default is "false" (or a strict key) is on only when exactly "true".
 */
export function settingIsOn(map: Readonly<Partial<SettingsMap>>, key: SettingKey): boolean {
	const value = map[key];
	if (settingsDefaults[key] === 'true' && !STRICT_ON.has(key)) return value !== 'false';
	return value === 'true';
}

/** The eight library sections in their fixed order. */
export const LIBRARY_TABS = ['tracks', 'artists', 'albums', 'genres', 'years', 'folders', 'mixes', 'playlists'] as const;
export type LibraryTab = (typeof LIBRARY_TABS)[number];
const DEFAULT_LIBRARY_TABS: readonly LibraryTab[] = ['tracks', 'artists', 'albums', 'genres', 'folders'];

/** The `library_tabs` value as known keys, once each, in the fixed order; the default when empty. */
export function normalizeLibraryTabs(value: string | null | undefined): LibraryTab[] {
	let parsed: unknown;
	try {
		parsed = JSON.parse(value ?? '');
	} catch {
		return [...DEFAULT_LIBRARY_TABS];
	}
	if (!Array.isArray(parsed)) return [...DEFAULT_LIBRARY_TABS];
	const chosen = new Set(parsed.filter((v): v is string => typeof v === 'string'));
	const tabs = LIBRARY_TABS.filter((tab) => chosen.has(tab));
	return tabs.length > 0 ? tabs : [...DEFAULT_LIBRARY_TABS];
}

export type LibraryTabsPosition = 'sidebar' | 'top' | 'both';

/** "sidebar" or "top" as written; any other value reads as "both". */
export function libraryTabsPosition(value: string | null | undefined): LibraryTabsPosition {
	return value === 'sidebar' || value === 'top' ? value : 'both';
}

const SUPPORTED_LANGUAGES = ['fr', 'en', 'de', 'es', 'it'];

/** The first of the webview's preferred languages that the interface speaks, else "en". */
export function systemLanguage(preferred: readonly string[], primary: string | undefined): string {
	for (const tag of [...preferred, primary ?? '']) {
		const code = tag.slice(0, 2).toLowerCase();
		if (SUPPORTED_LANGUAGES.includes(code)) return code;
	}
	return 'en';
}
