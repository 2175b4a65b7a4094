// The chips of the popular stations: the directory's tag of each, none for all.
import { i18nKey } from '$lib/i18n/text';

export interface RadioGenre {
	key: string;
	tag: string | null;
	label: string;
}

export const RADIO_GENRES: readonly RadioGenre[] = [
	{ key: 'all', tag: null, label: i18nKey('radios.genre_all') },
	{ key: 'news', tag: 'news', label: i18nKey('radios.genre_news') },
	{ key: 'pop', tag: 'pop', label: i18nKey('radios.genre_pop') },
	{ key: 'rock', tag: 'rock', label: i18nKey('radios.genre_rock') },
	{ key: 'jazz', tag: 'jazz', label: i18nKey('radios.genre_jazz') },
	{ key: 'classical', tag: 'classical', label: i18nKey('radios.genre_classical') },
	{ key: 'electronic', tag: 'electronic', label: i18nKey('radios.genre_electronic') },
	{ key: 'dance', tag: 'dance', label: i18nKey('radios.genre_dance') },
	{ key: 'hiphop', tag: 'hiphop', label: i18nKey('radios.genre_hiphop') },
	{ key: 'chillout', tag: 'chillout', label: i18nKey('radios.genre_chillout') },
	{ key: 'talk', tag: 'talk', label: i18nKey('radios.genre_talk') },
	{ key: 'oldies', tag: 'oldies', label: i18nKey('radios.genre_oldies') }
];

/** Popular stations shown before the "show more" button. */
export const POPULAR_SHOWN = 18;
/** Titles heard shown before their toggle. */
export const TITLES_SHOWN = 12;
