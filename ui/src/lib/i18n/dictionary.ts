import de from './locales/de.json';
import en from './locales/en.json';
import es from './locales/es.json';
import fr from './locales/fr.json';
import it from './locales/it.json';
import { isLanguage, SOURCE_LANGUAGE, type Language } from './languages';
import { fill, type Values } from './text';

/** A namespace tree: branches are objects, leaves are texts. */
export interface Tree {
	readonly [name: string]: Tree | string;
}

/** Returns the text of `key` (filled with `values` when given), or the key itself when it names no text. */
export type Translate = (key: string, values?: Values) => string;

export const dictionaries: Readonly<Record<Language, Tree>> = { fr, en, es, de, it };

/**
 * Walks `tree` along the dotted `key`. A missing component, a path that ends on a branch or one
 * that goes on below a text gives the key itself: a missing text shows as its own path.
 */
export function lookup(tree: Tree, key: string): string {
	let node: Tree | string = tree;
	for (const part of key.split('.')) {
		if (typeof node !== 'object' || !Object.hasOwn(node, part)) return key;
		node = node[part];
	}
	return typeof node === 'string' ? node : key;
}

const translators = new Map<Language, Translate>();

/** The translation function of `code`; a code outside the dictionary's languages reads French. */
export function translator(code: string): Translate {
	const language = isLanguage(code) ? code : SOURCE_LANGUAGE;
	let translate = translators.get(language);
	if (!translate) {
		const tree = dictionaries[language];
		translate = (key, values) => {
			const text = lookup(tree, key);
			return values ? fill(text, values) : text;
		};
		translators.set(language, translate);
	}
	return translate;
}
