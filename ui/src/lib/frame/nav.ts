// The sidebar's navigation grid: the library sections, where each goes and when it is current.
import type { LibraryTab } from '$lib/stores/settings-defaults';
import { writeStorage } from '$lib/storage';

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
