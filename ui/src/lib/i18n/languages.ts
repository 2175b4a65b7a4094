/** The languages of the dictionary; French is the source language. */
export const LANGUAGES = ['fr', 'en', 'es', 'de', 'it'] as const;

export type Language = (typeof LANGUAGES)[number];

/** The language shown when the chosen one is empty or not in the dictionary. */
export const SOURCE_LANGUAGE: Language = 'fr';

export function isLanguage(code: unknown): code is Language {
	return typeof code === 'string' && (LANGUAGES as readonly string[]).includes(code);
}
