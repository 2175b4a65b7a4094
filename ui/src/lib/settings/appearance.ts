// The appearance page: library tab chips, accent selection, the automatic list chips and the
// read-back of its drop-down lists.
import { i18nKey } from '$lib/i18n/text';
import { accentPresets, DEFAULT_ACCENT } from '$lib/theme/accent';
import { LIBRARY_TABS, normalizeLibraryTabs, type LibraryTab, type SettingKey, type SettingsMap } from '$lib/stores/settings-defaults';

type Settings = Readonly<Partial<SettingsMap>>;

/** The label key of each library tab. */
export const LIBRARY_TAB_LABELS: Record<LibraryTab, string> = {
	tracks: i18nKey('library.tracks'),
	artists: i18nKey('library.artists'),
	albums: i18nKey('library.albums'),
	genres: i18nKey('library.genres'),
	years: i18nKey('library.years'),
	folders: i18nKey('nav.folders'),
	mixes: i18nKey('library.mixes'),
	playlists: i18nKey('nav.playlists')
};

export interface TabChip {
	tab: LibraryTab;
	checked: boolean;
	/** The last checked tab cannot be removed. */
	disabled: boolean;
}

/** One chip per library tab in the fixed order. */
export function libraryTabChips(value: string | null | undefined): TabChip[] {
	const shown = normalizeLibraryTabs(value);
	return LIBRARY_TABS.map((tab) => {
		const checked = shown.includes(tab);
		return { tab, checked, disabled: checked && shown.length === 1 };
	});
}

/** The stored list after clicking `tab`'s chip, as JSON text; null when it would be empty. */
export function toggleLibraryTab(value: string | null | undefined, tab: LibraryTab): string | null {
	const shown = new Set(normalizeLibraryTabs(value));
	if (shown.has(tab)) shown.delete(tab);
	else shown.add(tab);
	const next = LIBRARY_TABS.filter((t) => shown.has(t));
	return next.length > 0 ? JSON.stringify(next) : null;
}

const HEX6 = /^#[0-9a-f]{6}$/i;

export interface AccentSelection {
	/** The colour in use, lower-cased: the stored one when valid, else the default green. */
	current: string;
	/** The preset whose swatch is selected, null for a free colour. */
	preset: string | null;
}

export function accentSelection(stored: string | null | undefined): AccentSelection {
	const current = typeof stored === 'string' && HEX6.test(stored) ? stored.toLowerCase() : DEFAULT_ACCENT;
	const preset = accentPresets.find((p) => p.color === current)?.color ?? null;
	return { current, preset };
}

/** The value stored for a preset: empty for the default green. */
export const presetValue = (color: string): string => (color.toLowerCase() === DEFAULT_ACCENT ? '' : color.toLowerCase());

export interface ListChip {
	key: SettingKey;
	label: string;
	checked: boolean;
	disabled: boolean;
}

export interface ListRow {
	id: 'liked' | 'recent';
	title: string;
	icon: string;
	hue: number;
	chips: ListChip[];
	/** The note under the title, null when none. */
	note: string | null;
}

/** The rows of the automatic lists with their chips and notes. */
export function listRows(settings: Settings): ListRow[] {
	const on = (key: SettingKey) => settings[key] !== 'false';
	const noFavorites = settings.show_favorites === 'false';
	const note = (chips: ListChip[]) => (chips.every((c) => !c.checked) ? i18nKey('settings.builtin_playlists_hidden_note') : null);
	const liked: ListChip[] = [
		{ key: 'show_liked_in_playlists', label: i18nKey('nav.playlists'), checked: !noFavorites && on('show_liked_in_playlists'), disabled: noFavorites }
	];
	const recent: ListChip[] = [
		{ key: 'show_recent_in_playlists', label: i18nKey('nav.playlists'), checked: on('show_recent_in_playlists'), disabled: false },
		{ key: 'show_recent_in_home', label: i18nKey('nav.home'), checked: on('show_recent_in_home'), disabled: false }
	];
	return [
		{
			id: 'liked',
			title: i18nKey('playlist_page.liked_title'),
			icon: 'lucide:heart',
			hue: 10,
			chips: liked,
			note: noFavorites ? i18nKey('settings.liked_needs_favorites') : note(liked)
		},
		{ id: 'recent', title: i18nKey('playlist_page.recent_title'), icon: 'lucide:history', hue: 230, chips: recent, note: note(recent) }
	];
}

/** `value` when it is one of `allowed`, else `fallback`. */
export const oneOf = <V extends string>(value: string | null | undefined, allowed: readonly V[], fallback: V): V =>
	(allowed as readonly string[]).includes(value ?? '') ? (value as V) : fallback;

export type WindowStyle = 'auto' | 'macos' | 'windows' | 'linux';

/** The window-button style shown selected: the stored value, empty counting as auto. */
export const windowStyle = (value: string | null | undefined): WindowStyle =>
	oneOf(value || 'auto', ['auto', 'macos', 'windows', 'linux'] as const, 'auto');
