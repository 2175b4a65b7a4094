// The sidebar's navigation grid: the library sections, where each goes and when it is current.
import { LIBRARY_TABS, type LibraryTab } from '$lib/stores/settings-defaults';
import { readStorage, writeStorage } from '$lib/storage';

/** Label key of each library section. */
export const LIBRARY_SECTION_LABELS: Record<LibraryTab, string> = {
	tracks: 'library.tracks',
	artists: 'library.artists',
	albums: 'library.albums',
	genres: 'library.genres',
	years: 'library.years',
	folders: 'nav.folders',
	mixes: 'library.mixes',
	playlists: 'nav.playlists'
};

export const LIBRARY_SECTION_ICONS: Record<LibraryTab, string> = {
	tracks: 'lucide:list-music',
	artists: 'lucide:mic-vocal',
	albums: 'lucide:disc-3',
	genres: 'lucide:tag',
	years: 'lucide:calendar',
	folders: 'lucide:folder-open',
	mixes: 'lucide:shuffle',
	playlists: 'lucide:list-video'
};

/** The section a path belongs to, or null. */
export function sectionOfPath(pathname: string): LibraryTab | null {
	if (pathname === '/playlists' || pathname.startsWith('/playlist/')) return 'playlists';
	if (!pathname.startsWith('/library/')) return null;
	const parts = pathname.split('/').filter(Boolean);
	if (parts.length === 2) return 'tracks';
	const key = parts[2] as LibraryTab;
	return key in LIBRARY_SECTION_LABELS ? key : null;
}

/** Where a section button goes: the section of the selected library, else the import page. */
export function sectionPath(tab: LibraryTab, libraryId: number | null): string {
	if (tab === 'playlists') return '/playlists';
	return libraryId === null ? `/import?section=${tab}` : `/library/${libraryId}/${tab}`;
}

/** Whether a section button is current for the shown page. */
export function sectionActive(tab: LibraryTab, libraryId: number | null, url: URL): boolean {
	if (libraryId !== null) return sectionOfPath(url.pathname) === tab;
	if (tab === 'playlists') return url.pathname === '/playlists';
	return url.pathname === '/import' && url.searchParams.get('section') === tab;
}

/** Remembers the last section opened in a library (never the playlists). */
export function rememberSection(libraryId: number, tab: LibraryTab): void {
	if (tab === 'playlists') return;
	writeStorage(`lib-tab-${libraryId}`, tab);
}

/** The shown sections, plus the current one when it is hidden, at its place in the fixed order. */
export function visibleSections(shown: readonly LibraryTab[], current: LibraryTab | null): LibraryTab[] {
	if (current === null || shown.includes(current)) return [...shown];
	return LIBRARY_TABS.filter((tab) => tab === current || shown.includes(tab));
}

/** The last section opened in a library; "tracks" when nothing valid is stored. */
export function recallSection(libraryId: number): LibraryTab {
	const stored = readStorage(`lib-tab-${libraryId}`);
	return stored !== null && stored !== 'playlists' && stored in LIBRARY_SECTION_LABELS ? (stored as LibraryTab) : 'tracks';
}

// Sections whose page in another library is the same page.
const FOLLOWED_SECTIONS = new Set<string>(['albums', 'artists', 'tracks', 'genres', 'folders']);

/**
 * Where choosing another library from the picker leads: the same section of it from a library
 * path of albums, artists, tracks, genres or folders; its own path from any other library path;
 * nowhere (null) from a page outside the libraries.
 */
export function pathForOtherLibrary(pathname: string, libraryId: number): string | null {
	if (!pathname.startsWith('/library/')) return null;
	const section = pathname.split('/').filter(Boolean)[2];
	if (section !== undefined && FOLLOWED_SECTIONS.has(section)) return `/library/${libraryId}/${section}`;
	return `/library/${libraryId}`;
}
