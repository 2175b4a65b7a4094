// The countries of the online directories, their flags, and the country the directory uses.
import { readBrowserLanguages } from './languages';

export const DIRECTORY_COUNTRIES = [
	'FR', 'BE', 'CH', 'CA', 'LU', 'US', 'GB', 'IE', 'AU', 'NZ', 'DE', 'AT', 'ES',
	'MX', 'AR', 'IT', 'PT', 'BR', 'NL', 'SE', 'NO', 'DK', 'FI', 'PL', 'JP', 'IN'
] as const;

export type DirectoryCountry = (typeof DIRECTORY_COUNTRIES)[number];

// Written out so that the icon subset keeps them.
export const COUNTRY_FLAGS: Record<DirectoryCountry, string> = {
	FR: 'circle-flags:fr', BE: 'circle-flags:be', CH: 'circle-flags:ch', CA: 'circle-flags:ca',
	LU: 'circle-flags:lu', US: 'circle-flags:us', GB: 'circle-flags:gb', IE: 'circle-flags:ie',
	AU: 'circle-flags:au', NZ: 'circle-flags:nz', DE: 'circle-flags:de', AT: 'circle-flags:at',
	ES: 'circle-flags:es', MX: 'circle-flags:mx', AR: 'circle-flags:ar', IT: 'circle-flags:it',
	PT: 'circle-flags:pt', BR: 'circle-flags:br', NL: 'circle-flags:nl', SE: 'circle-flags:se',
	NO: 'circle-flags:no', DK: 'circle-flags:dk', FI: 'circle-flags:fi', PL: 'circle-flags:pl',
	JP: 'circle-flags:jp', IN: 'circle-flags:in'
};

const LANGUAGE_COUNTRY: Record<string, DirectoryCountry> = { fr: 'FR', en: 'US', de: 'DE', es: 'ES', it: 'IT' };

export const isDirectoryCountry = (code: unknown): code is DirectoryCountry =>
	typeof code === 'string' && (DIRECTORY_COUNTRIES as readonly string[]).includes(code);

/**
 * The directory's country: the stored choice when it is one of the list, else the first browser
 * language of the interface language with a listed region, else the language's own country.
 */
export function directoryCountry(stored: string | null | undefined, language: string, browser: readonly string[] = readBrowserLanguages()): DirectoryCountry {
	if (isDirectoryCountry(stored)) return stored;
	const lang = language.toLowerCase();
	for (const tag of browser) {
		const [part, region] = tag.split(/[-_]/);
		const code = region?.toUpperCase();
		if (part?.toLowerCase() === lang && isDirectoryCountry(code)) return code;
	}
	return LANGUAGE_COUNTRY[lang] ?? 'US';
}

const names = new Map<string, Intl.DisplayNames | null>();

/** The region's name in `locale`, or the code itself when it cannot be computed. */
export function countryName(code: string, locale: string): string {
	let n = names.get(locale);
	if (n === undefined) {
		try {
			n = new Intl.DisplayNames([locale], { type: 'region' });
		} catch {
			n = null;
		}
		names.set(locale, n);
	}
	try {
		return n?.of(code) ?? code;
	} catch {
		return code;
	}
}

/** The countries by their localised names. */
export function countriesByName(locale: string): { code: DirectoryCountry; name: string }[] {
	const collator = new Intl.Collator(locale);
	return DIRECTORY_COUNTRIES.map((code) => ({ code, name: countryName(code, locale) })).sort((a, b) => collator.compare(a.name, b.name));
}
