// The alphabet rail's shared flag and the letter of an item.
import { writable } from 'svelte/store';

/** Whether rails show on pages that do not ask for them always. */
export const alphabetNavVisible = writable(true);

/** The rail letter of a name: its first letter without accents, upper-cased, "#" for anything else. */
export function letterOf(name: string | null | undefined): string {
	const first = (name ?? '').trim().normalize('NFD').replace(/[\u0300-\u036f]/g, '').charAt(0).toUpperCase();
	return first >= 'A' && first <= 'Z' ? first : '#';
}

/** Scrolls the first item of `letter` under `root` (items carry `data-letter`) into view. */
export function scrollToLetter(root: ParentNode, letter: string): void {
	root.querySelector(`[data-letter="${CSS.escape(letter)}"]`)?.scrollIntoView({ block: 'start' });
}
