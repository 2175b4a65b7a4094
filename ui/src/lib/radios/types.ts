// Stations as the directory gives them, as they are saved, and the titles heard on air.

export interface StreamVariant {
	stream_url: string;
	codec: string | null;
	bitrate: number | null;
	reduced_quality: boolean;
}

/** A playable station: a directory result, a resolved address, or a saved one converted. */
export interface Station {
	uuid: string | null;
	name: string;
	stream_url: string;
	homepage: string | null;
	favicon: string | null;
	country_code: string | null;
	tags: string[];
	codec: string | null;
	bitrate: number | null;
	reduced_quality: boolean;
	variants?: StreamVariant[];
}

export interface SavedStation {
	id: number;
	uuid: string | null;
	name: string;
	stream_url: string;
	homepage: string | null;
	favicon_url: string | null;
	logo_path: string | null;
	country_code: string | null;
	/** Joined with commas. */
	tags: string;
	codec: string | null;
	bitrate: number | null;
	reduced_quality: boolean;
	position?: number;
	last_played_at?: string | null;
}

export interface RecentStation extends Omit<SavedStation, 'position' | 'last_played_at'> {
	played_at: string;
}

export interface HeardTitle {
	id: number;
	title: string;
	station: string;
	logo_path: string | null;
	played_at: string;
}

/** A saved or recent station as a playable one. */
export function stationOf(s: SavedStation | RecentStation): Station {
	return {
		uuid: s.uuid ?? null,
		name: s.name,
		stream_url: s.stream_url,
		homepage: s.homepage ?? null,
		favicon: s.favicon_url ?? null,
		country_code: s.country_code ?? null,
		tags: (s.tags ?? '')
			.split(',')
			.map((t) => t.trim())
			.filter(Boolean),
		codec: s.codec ?? null,
		bitrate: s.bitrate ?? null,
		reduced_quality: !!s.reduced_quality
	};
}

/** Same directory id when both have one, or the same stream. */
export function sameStation(a: { uuid: string | null; stream_url: string }, b: { uuid: string | null; stream_url: string }): boolean {
	if (a.uuid && b.uuid && a.uuid === b.uuid) return true;
	return a.stream_url === b.stream_url;
}

export function findSaved(saved: readonly SavedStation[], station: Station): SavedStation | undefined {
	return saved.find((s) => sameStation(s, station));
}

const capital = (word: string) => word.charAt(0).toUpperCase() + word.slice(1);

/** Codec and bitrate ("MP3 · 128 kbit/s"), empty without either. */
export function streamLine(codec: string | null | undefined, bitrate: number | null | undefined): string {
	return [codec || null, bitrate ? `${bitrate} kbit/s` : null].filter(Boolean).join(' · ');
}

/** The first two tags capitalised ("Jazz · Blues"), empty without any. */
export function tagLine(tags: readonly string[]): string {
	return tags.filter(Boolean).slice(0, 2).map(capital).join(' · ');
}

/** The card's second line: two tags, else the stream, else a no-break space. */
export function cardSubtitle(station: Pick<Station, 'tags' | 'codec' | 'bitrate'>): string {
	return tagLine(station.tags) || streamLine(station.codec, station.bitrate) || '\u00a0';
}
