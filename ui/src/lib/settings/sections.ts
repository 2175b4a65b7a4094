// The settings sections in display order, and the rules the settings layout draws from them.
import { i18nKey, pluralAboveOne } from '$lib/i18n/text';
import { normalizeLibraryTabs, settingsDefaults, type SettingKey, type SettingsMap } from '$lib/stores/settings-defaults';

export type SectionId = 'general' | 'appearance' | 'audio' | 'network' | 'online' | 'remote' | 'storage' | 'shortcuts' | 'guide' | 'about';

export interface SettingsSection {
	id: SectionId;
	icon: string;
	label: string;
	hint: string;
	description: string;
	/** The keys "Rétablir" puts back, in this order. */
	restoreKeys: readonly SettingKey[];
	/** True once the section has its page; only those are linked. */
	hasPage: boolean;
	/** A group heading drawn above the link. */
	heading?: string;
}

export const settingsSections: readonly SettingsSection[] = [
	{
		id: 'general',
		icon: 'lucide:sliders-horizontal',
		label: i18nKey('settings.general'),
		hint: i18nKey('settings.general_hint'),
		description: i18nKey('settings.general_desc'),
		restoreKeys: [
			'auto_start',
			'minimize_to_tray',
			'scan_on_startup',
			'play_on_start',
			'single_click_play',
			'resume_playback',
			'listen_threshold',
			'gapless',
			'prevent_sleep',
			'system_media_controls',
			'show_notifications',
			'show_sleep_timer',
			'show_whats_new_button',
			'show_theme_toggle'
		],
		hasPage: true
	},
	{
		id: 'appearance',
		icon: 'lucide:palette',
		label: i18nKey('settings.appearance'),
		hint: i18nKey('settings.appearance_hint'),
		description: i18nKey('settings.appearance_desc'),
		restoreKeys: [
			'theme',
			'contrast',
			'show_help_bubbles',
			'show_open_buttons',
			'show_pinned_albums',
			'show_pinned_artists',
			'show_liked_in_playlists',
			'show_recent_in_playlists',
			'show_recent_in_home',
			'show_favorites',
			'library_tabs_position',
			'library_tabs',
			'sidebar_order',
			'sidebar_playlists_order',
			'pins_hint_dismissed',
			'window_controls_style',
			'window_controls_position'
		],
		hasPage: true
	},
	{
		id: 'audio',
		icon: 'lucide:speaker',
		label: i18nKey('settings.audio'),
		hint: i18nKey('settings.audio_hint'),
		description: i18nKey('settings.audio_desc'),
		restoreKeys: ['wasapi_exclusive', 'dsd_dop'],
		hasPage: true
	},
	{ id: 'network', icon: 'lucide:cast', label: i18nKey('settings.network'), hint: i18nKey('settings.network_hint'), description: i18nKey('settings.network_desc'), restoreKeys: [], hasPage: true },
	{
		id: 'online',
		icon: 'lucide:podcast',
		label: i18nKey('settings.online'),
		hint: i18nKey('settings.online_hint'),
		description: i18nKey('settings.online_desc'),
		restoreKeys: ['podcasts', 'podcast_play_mode', 'podcast_country', 'radios', 'radio_country'],
		hasPage: true
	},
	{ id: 'remote', icon: 'lucide:radio-receiver', label: i18nKey('settings.remote'), hint: i18nKey('settings.remote_hint'), description: i18nKey('settings.remote_desc'), restoreKeys: ['amp_remote'], hasPage: true },
	{ id: 'storage', icon: 'lucide:database', label: i18nKey('settings.storage'), hint: i18nKey('settings.storage_hint'), description: i18nKey('settings.storage_desc'), restoreKeys: [], hasPage: true },
	{ id: 'shortcuts', icon: 'lucide:keyboard', label: i18nKey('settings.shortcuts'), hint: i18nKey('settings.shortcuts_hint'), description: i18nKey('settings.shortcuts_desc'), restoreKeys: [], hasPage: true },
	{
		id: 'guide',
		icon: 'lucide:graduation-cap',
		label: i18nKey('settings.guide'),
		hint: i18nKey('settings.guide_hint'),
		description: i18nKey('settings.guide_desc'),
		restoreKeys: [],
		hasPage: true,
		heading: i18nKey('settings.nav_help')
	},
	{ id: 'about', icon: 'lucide:info', label: i18nKey('settings.about_short'), hint: i18nKey('settings.about_hint'), description: i18nKey('settings.about_desc'), restoreKeys: [], hasPage: true }
];

/** The sections the side panel links: those with a page. */
export const linkedSections = (sections: readonly SettingsSection[] = settingsSections): SettingsSection[] =>
	sections.filter((s) => s.hasPage);

/** The second segment of a settings path ("/settings/appearance" gives "appearance"), else "". */
export function sectionIdOf(pathname: string): string {
	return pathname.split('/')[2] ?? '';
}

/**
 * Whether a navigation shows its section from the top: a new section does, unless an anchor
 * (a search hit, a glossary term) names the place to show; a step within one section keeps
 * where the user was.
 */
export function opensAtTop(from: URL | null, to: URL | null): boolean {
	if (!to || to.hash !== '') return false;
	return !from || sectionIdOf(from.pathname) !== sectionIdOf(to.pathname);
}

/** The section of a path, null for an unknown one. */
export function currentSection(pathname: string, sections: readonly SettingsSection[] = settingsSections): SettingsSection | null {
	const id = sectionIdOf(pathname);
	return sections.find((s) => s.id === id) ?? null;
}

/** True when `key` holds its default; library tabs compare after normalisation. */
export function holdsDefault(key: SettingKey, value: string | undefined): boolean {
	if (key === 'library_tabs') {
		return normalizeLibraryTabs(value).join(',') === normalizeLibraryTabs(settingsDefaults.library_tabs).join(',');
	}
	return (value ?? settingsDefaults[key]) === settingsDefaults[key];
}

/** The section's restore keys that differ from their default, in list order. */
export function changedKeys(section: SettingsSection | null, settings: Readonly<Partial<SettingsMap>>): SettingKey[] {
	return section ? section.restoreKeys.filter((key) => !holdsDefault(key, settings[key])) : [];
}

/** The word after the changed count. */
export const modifiedKey = (count: number) => pluralAboveOne(count, 'settings.modified_one', 'settings.modified_many');
