// The dictionary and its helpers. The `t` and `currentLocale` stores over the settings live in
// $lib/stores/locale.
export { LANGUAGES, SOURCE_LANGUAGE, isLanguage, type Language } from './languages';
export { dictionaries, lookup, translator, type Translate, type Tree } from './dictionary';
export { shownAlbum, shownArtist, storedAlbum, storedArtist, STORED_UNKNOWN_ALBUM, STORED_UNKNOWN_ARTIST } from './stored';
export { createLocaleStores, followDocumentLanguage, type LocaleStores } from './stores';
export {
	fill,
	glossaryParts,
	GLOSSARY_IDS,
	i18nKey,
	isGlossaryId,
	placeholders,
	plural,
	pluralAboveOne,
	segments,
	stripGlossary,
	type GlossaryId,
	type GlossaryPart,
	type Segment,
	type Values
} from './text';
export {
	extractYear,
	formatAgo,
	formatBytes,
	formatClock,
	formatLabelled,
	formatListDate,
	formatLongDuration,
	formatMinSec,
	formatNumber,
	formatPercent,
	formatRelative,
	readDate,
	type RelativeStyle
} from './format';
