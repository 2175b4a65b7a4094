// A track row as the backend lists it; rows for files outside the library have the id "path:" + path.

export interface TrackRow {
	id: string;
	path: string | null;
	filename?: string | null;
	extension?: string | null;
	size?: number | null;
	title?: string | null;
	name?: string | null;
	artist_id?: string | null;
	library_artist_id?: string | null;
	album_id?: string | null;
	artist?: string | null;
	artist_name?: string | null;
	album?: string | null;
	album_artist?: string | null;
	year?: string | number | null;
	genre?: string | null;
	track_number?: number | null;
	disc_number?: number | null;
	duration?: number | null;
	bitrate?: number | null;
	bits_per_sample?: number | null;
	sample_rate?: number | null;
	channels?: number | null;
	audio_format?: string | null;
	file_size?: number | null;
	tags?: string | null;
	thumbnail_path?: string | null;
	cover?: string | null;
	play_count?: number | null;
	last_played_at?: string | null;
	rating?: number | null;
	created_at?: string | null;
	[field: string]: unknown;
}

export const isOutsideRow = (row: Pick<TrackRow, 'id'>) => String(row.id).startsWith('path:');
