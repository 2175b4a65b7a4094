// Stations for unit tests: saved station `id` and the directory's station `n`, on one stream each.
import type { SavedStation, Station } from '$lib/radios/types';

export const savedStation = (id: number, extra: Partial<SavedStation> = {}): SavedStation => ({
	id,
	uuid: `u-${id}`,
	name: `Station ${id}`,
	stream_url: `http://127.0.0.1/s${id}`,
	homepage: null,
	favicon_url: null,
	logo_path: `/logos/${id}.png`,
	country_code: 'FR',
	tags: 'pop',
	codec: 'MP3',
	bitrate: 128,
	reduced_quality: false,
	position: id,
	...extra
});

export const directoryStation = (n: number, extra: Partial<Station> = {}): Station => ({
	uuid: `u-${n}`,
	name: `Station ${n}`,
	stream_url: `http://127.0.0.1/s${n}`,
	homepage: null,
	favicon: null,
	country_code: 'FR',
	tags: ['pop'],
	codec: 'MP3',
	bitrate: 128,
	reduced_quality: false,
	...extra
});
