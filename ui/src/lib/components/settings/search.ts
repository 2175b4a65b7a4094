// The settings search: the typed text, shared by every settings page, and the test a row or a
// card passes to stay shown.
import { writable } from 'svelte/store';
import { stripGlossary } from '$lib/i18n/text';

/** The text typed in the settings search field. */
export const rechercheReglages = writable('');

/** Decomposed, without combining accents, lower-cased. */
export const foldForSearch = (text: string): string => text.normalize('NFD').replace(/\p{Mn}/gu, '').toLowerCase();

/** True when `query` is blank (after trimming). */
export const isBlankQuery = (query: string | null | undefined): boolean => !query || query.trim() === '';

/**
 * True when the trimmed query is found in the texts joined with spaces (empty ones left out),
 * both sides folded; a blank query matches everything.
 */
export function settingsMatches(query: string | null | undefined, texts: readonly (string | null | undefined)[]): boolean {
	if (isBlankQuery(query)) return true;
	const joined = texts.filter((t): t is string => !!t).join(' ');
	return foldForSearch(joined).includes(foldForSearch(query!.trim()));
}

/** A row's texts: its title, its description as plain text and its keywords. */
export const rowTexts = (title: string, description?: string | null, keywords?: string | null): (string | null | undefined)[] => [
	title,
	description ? stripGlossary(description) : description,
	keywords
];
