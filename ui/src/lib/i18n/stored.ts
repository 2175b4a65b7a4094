// Names the library stores for a missing tag: the import writes them in English, the interface
// shows them in the chosen language.

/** The translation function, or any lookup of a key alone. */
type Lookup = (key: string) => string;

/** The artist saved for a file without an artist tag. */
export const STORED_UNKNOWN_ARTIST = 'Unknown Artist';
/** The album title saved for files without an album tag. */
export const STORED_UNKNOWN_ALBUM = 'Unknown';

/** An artist name as shown: the language's unknown artist for an empty or stored-unknown name. */
export function shownArtist(name: string | null | undefined, t: Lookup, key = 'common.unknown_artist'): string {
	return !name || name === STORED_UNKNOWN_ARTIST ? t(key) : name;
}

/** An album title as shown: the language's unknown album for an empty or stored-unknown title. */
export function shownAlbum(title: string | null | undefined, t: Lookup, key = 'common.unknown_album'): string {
	return !title || title === STORED_UNKNOWN_ALBUM ? t(key) : title;
}

/** Like `shownArtist`, but an empty name stays empty (lines that show nothing without an artist). */
export function storedArtist(name: string | null | undefined, t: Lookup): string {
	return name === STORED_UNKNOWN_ARTIST ? t('common.unknown_artist') : (name ?? '');
}

/** Like `shownAlbum`, but an empty title stays empty. */
export function storedAlbum(title: string | null | undefined, t: Lookup): string {
	return title === STORED_UNKNOWN_ALBUM ? t('common.unknown_album') : (title ?? '');
}
