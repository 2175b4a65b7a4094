// Queue entries for unit tests: entry i is "q" + i at "/m/" + i + ".flac" unless a path is given.
import type { QueueItem } from '$lib/tracks/queue-items';

export const entry = (i: number, path = `/m/${i}.flac`): QueueItem => ({
	queueId: `q${i}`,
	profilId: 1,
	path,
	title: `T${i}`,
	artist: null,
	duration: 180,
	cover: null,
	position: i
});

export const entries = (n: number): QueueItem[] => Array.from({ length: n }, (_, i) => entry(i));
