import { derived, type Readable } from 'svelte/store';
import { translator, type Translate } from './dictionary';
import { isLanguage, SOURCE_LANGUAGE } from './languages';

/** The settings map as the localisation reads it: key to text. */
export type SettingsMap = Readonly<Record<string, string | undefined>>;

export interface LocaleStores {
	/** The `language` setting, or French when it is empty; also the locale of every formatter. */
	readonly currentLocale: Readable<string>;
	/** The translation function of the current language; it changes only with the language. */
	readonly t: Readable<Translate>;
}

/** Builds `currentLocale` and `t` over a settings map. */
export function createLocaleStores(settings: Readable<SettingsMap>): LocaleStores {
	const currentLocale = derived(settings, (map) => map.language || SOURCE_LANGUAGE);
	const t = derived(currentLocale, (code) => translator(code));
	return { currentLocale, t };
}

/**
 * Keeps `root.lang` on the language whose texts show (French for a code outside the dictionary),
 * from now on; the result stops following.
 */
export function followDocumentLanguage(
	locale: Readable<string>,
	root: { lang: string } = document.documentElement
): () => void {
	return locale.subscribe((code) => {
		root.lang = isLanguage(code) ? code : SOURCE_LANGUAGE;
	});
}
