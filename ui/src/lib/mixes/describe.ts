// The mix cards' descriptions: the daily mixes, one mix per genre, per decade and the
// user's own mixes, each with its key, texts, hue and the source its tracks are drawn from.
import { genreHue } from '$lib/genres/hue';
import { plural, type Translate } from '$lib/i18n';
import type { AlbumView } from '$lib/stores/library';
import type { Playlist } from '$lib/stores/playlists';
import { albumYear, decadeHue, decadeLabel, decadeOf, isDated } from '$lib/years/decades';
import { utcDay } from './clock';

export { utcDay } from './clock';

/** Where a mix's tracks come from: a `get_mix_tracks` choice, or the user's mix playlist. */
export type MixSource =
	| { kind: 'genre'; genre: string }
	| { kind: 'oublies' }
	| { kind: 'hires' }
	| { kind: 'decennie'; decennie: number }
	| { playlistId: number };

/** A genre of `get_mix_genres`. */
export interface MixGenre {
	nom: string;
	titres: number;
	artistes: number;
}

export interface MixDescription {
	key: string;
	kind: string;
	name: string;
	/** The decade variant's small line above the short name. */
	prefix?: string;
	shortName?: string;
	help: string;
	hue: number;
	source: MixSource;
	/** The playlist of a user's own mix. */
	playlist?: Playlist;
}

/** The genres among which the daily mixes rotate. */
const DAILY_POOL = 6;
/** A decade needs this many tracks for its mix. */
export const DECADE_MIX_MIN_TRACKS = 10;

export const FORGOTTEN_HUE = 200;
export const HIRES_HUE = 150;

export const isUserMix = (source: MixSource): source is { playlistId: number } => 'playlistId' in source;

function genreMix(g: MixGenre, kind: string, t: Translate): MixDescription {
	const lower = g.nom.toLowerCase();
	return {
		key: `genre:${lower}`,
		kind,
		name: g.nom,
		help: t(plural(Number(g.artistes) || 0, 'mix_view.genre_desc_one', 'mix_view.genre_desc'), { n: Number(g.artistes) || 0 }),
		hue: genreHue(lower),
		source: { kind: 'genre', genre: g.nom }
	};
}

/** The genres of the day: all of two or fewer, else two consecutive ones of the first six, moving each UTC day. */
export function dailyGenres(genres: readonly MixGenre[], day: number): MixGenre[] {
	const pool = genres.slice(0, DAILY_POOL);
	const n = pool.length;
	if (n <= 2) return pool;
	const at = ((day % n) + n) % n;
	return [pool[at], pool[(at + 1) % n]];
}

/** The "for you" mixes: two genre mixes of the day, the forgotten tracks, then Hi-Res when there is any. */
export function dailyMixes(genres: readonly MixGenre[], hiresCount: number, t: Translate, day: number = utcDay()): MixDescription[] {
	if (genres.length === 0) return [];
	const mixes = dailyGenres(genres, day).map((g) => genreMix(g, t('home.mix_of_day'), t));
	mixes.push({
		key: 'oublies',
		kind: t('home.rediscover'),
		name: t('home.forgotten'),
		help: t('home.forgotten_kind'),
		hue: FORGOTTEN_HUE,
		source: { kind: 'oublies' }
	});
	if (hiresCount > 0) {
		mixes.push({
			key: 'hires',
			kind: t('home.studio_quality'),
			name: 'Hi-Res',
			help: t('home.hires_kind'),
			hue: HIRES_HUE,
			source: { kind: 'hires' }
		});
	}
	return mixes;
}

/** One mix per mix genre. */
export function genreMixes(genres: readonly MixGenre[], t: Translate): MixDescription[] {
	const kind = t('mix_view.genre_kind');
	return genres.map((g) => genreMix(g, kind, t));
}

/** One mix per decade whose dated albums hold at least ten tracks, oldest first. */
export function decadeMixes(albums: readonly AlbumView[], t: Translate): MixDescription[] {
	const tracks = new Map<number, number>();
	for (const album of albums) {
		const year = albumYear(album);
		if (!isDated(year)) continue;
		const decade = decadeOf(year);
		tracks.set(decade, (tracks.get(decade) ?? 0) + (Number(album.total_tracks) || 0));
	}
	const pre = t('home.decade_pre');
	return [...tracks.entries()]
		.filter(([, n]) => n >= DECADE_MIX_MIN_TRACKS)
		.sort(([a], [b]) => a - b)
		.map(([decade]) => {
			const d = decadeLabel(decade);
			return {
				key: `decennie:${decade}`,
				kind: pre,
				prefix: pre,
				name: t('home.decade_name', { d }),
				shortName: t('home.decade_short', { d }),
				help: t('home.decade_kind', { a: decade, b: decade + 9 }),
				hue: decadeHue(decade),
				source: { kind: 'decennie', decennie: decade }
			};
		});
}

/** The user's own mixes: the playlists flagged as mixes. */
export function userMixes(playlists: readonly Playlist[], t: Translate): MixDescription[] {
	const kind = t('mix_view.custom_kind');
	return playlists
		.filter((p) => p.is_mix)
		.map((p) => ({
			key: `perso:${p.id}`,
			kind,
			name: p.name,
			help: p.name,
			hue: genreHue(p.name),
			source: { playlistId: p.id },
			playlist: p
		}));
}
