// The general settings page: its switch groups, its lists and the system's display name.
import type { OsKind } from '$lib/bridge/os';
import { i18nKey } from '$lib/i18n/text';
import type { SettingKey } from '$lib/stores/settings-defaults';

/** The name the texts give the system in place of {os}. */
export function osDisplayName(os: OsKind | string): string {
	if (os === 'macos') return 'macOS';
	if (os === 'linux') return 'Linux';
	return 'Windows';
}

export interface SwitchItem {
	key: SettingKey;
	title: string;
	description: string;
	keywords?: string;
}

export interface SwitchGroup {
	foldKey: string;
	title: string;
	hint: string;
	items: readonly SwitchItem[];
}

export const GENERAL_GROUPS: readonly SwitchGroup[] = [
	{
		foldKey: 'general-0',
		title: i18nKey('settings.group_startup'),
		hint: i18nKey('settings.group_startup_hint'),
		items: [
			{ key: 'auto_start', title: i18nKey('settings.autostart'), description: i18nKey('settings.autostart_desc') },
			{ key: 'minimize_to_tray', title: i18nKey('settings.tray'), description: i18nKey('settings.tray_desc'), keywords: 'tray' },
			{ key: 'scan_on_startup', title: i18nKey('settings.scan_on_startup'), description: i18nKey('settings.scan_on_startup_desc'), keywords: 'scan' },
			{
				key: 'play_on_start',
				title: i18nKey('settings.play_on_start'),
				description: i18nKey('settings.play_on_start_desc'),
				keywords: 'lecture automatique autoplay /play'
			}
		]
	},
	{
		foldKey: 'general-1',
		title: i18nKey('settings.group_playback'),
		hint: i18nKey('settings.group_playback_hint'),
		items: [
			{ key: 'single_click_play', title: i18nKey('settings.single_click_play'), description: i18nKey('settings.single_click_play_desc') },
			{ key: 'resume_playback', title: i18nKey('settings.resume_playback'), description: i18nKey('settings.resume_playback_desc') },
			{ key: 'gapless', title: i18nKey('settings.gapless'), description: i18nKey('settings.gapless_desc'), keywords: 'gapless' },
			{
				key: 'prevent_sleep',
				title: i18nKey('settings.prevent_sleep'),
				description: i18nKey('settings.prevent_sleep_desc'),
				keywords: 'veille sleep suspend'
			}
		]
	},
	{
		foldKey: 'general-2',
		title: i18nKey('settings.group_system'),
		hint: i18nKey('settings.group_system_hint'),
		items: [
			{
				key: 'system_media_controls',
				title: i18nKey('settings.system_media_controls'),
				description: i18nKey('settings.system_media_controls_desc'),
				keywords: 'smtc mpris'
			},
			{ key: 'show_notifications', title: i18nKey('settings.notifications'), description: i18nKey('settings.notifications_desc') },
			{ key: 'show_sleep_timer', title: i18nKey('settings.show_sleep_timer'), description: i18nKey('settings.show_sleep_timer_desc') },
			{
				key: 'show_whats_new_button',
				title: i18nKey('settings.show_whats_new_button'),
				description: i18nKey('settings.show_whats_new_button_desc'),
				keywords: 'nouveautés mégaphone annonces'
			},
			{
				key: 'show_theme_toggle',
				title: i18nKey('settings.show_theme_toggle'),
				description: i18nKey('settings.show_theme_toggle_desc'),
				keywords: 'thème clair sombre'
			}
		]
	}
];

/** The interface languages, each named in itself. */
export const LANGUAGE_OPTIONS = [
	{ value: 'fr', label: 'Français' },
	{ value: 'en', label: 'English' },
	{ value: 'es', label: 'Español' },
	{ value: 'de', label: 'Deutsch' },
	{ value: 'it', label: 'Italiano' }
] as const;

/** The listen thresholds after "auto", in percent. */
export const LISTEN_PERCENTS = ['25', '50', '75', '80', '90'] as const;
