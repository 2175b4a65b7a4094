// The texts of playlist cards and sidebar entries, and the export file name.
import { formatNumber, type Translate } from '$lib/i18n';
import { plural } from '$lib/i18n/text';
import type { Playlist } from '$lib/stores/playlists';

/** "1 titre" or "{n} titres". */
export function trackCountText(n: number, t: Translate, locale: string): string {
	return t(plural(n, 'home.track_one', 'home.tracks_n'), { n: formatNumber(n, locale) });
}

type Subtitled = Pick<Playlist, 'is_smart' | 'track_count'>;

/** The count part after the kind: nothing (empty smart), " · vide" (empty classic) or " · n titres". */
function countPart(p: Subtitled, t: Translate, locale: string): string {
	const n = p.track_count ?? 0;
	if (n > 0) return ` · ${trackCountText(n, t, locale)}`;
	return p.is_smart ? '' : ` · ${t('sidebar.empty')}`;
}

/** A card's subtitle: the kind, then the count. */
export function playlistSubtitle(p: Subtitled, t: Translate, locale: string): string {
	return t(p.is_smart ? 'sidebar.playlist_auto' : 'sidebar.playlist') + countPart(p, t, locale);
}

/**
 * A sidebar entry's subtitle: for a server playlist the name of the media server of the
 * library with that server, else the kind; then the count as on the cards.
 */
export function sidebarPlaylistSubtitle(
	p: Subtitled & Pick<Playlist, 'server_id'>,
	libraries: readonly { server_id: number | null; server_name: string | null }[],
	t: Translate,
	locale: string
): string {
	const server = p.server_id != null ? libraries.find((l) => l.server_id === p.server_id)?.server_name : null;
	return (server || t(p.is_smart ? 'sidebar.playlist_auto' : 'sidebar.playlist')) + countPart(p, t, locale);
}

/** The liked or recent entry's subtitle; `withEmpty` adds " · vide" at 0 (the sidebar does). */
export function builtinSubtitle(kind: 'liked' | 'recent', count: number, t: Translate, locale: string, withEmpty = true): string {
	const head = t(kind === 'liked' ? 'sidebar.playlist' : 'sidebar.history');
	if (count === 0 && withEmpty) return `${head} · ${t('sidebar.empty')}`;
	return `${head} · ${trackCountText(count, t, locale)}`;
}

/** The default file name of an export: characters file systems refuse become "_", then ".m3u8". */
export function exportFileName(name: string): string {
	return `${name.replace(/[\\/:*?"<>|]/g, '_')}.m3u8`;
}
