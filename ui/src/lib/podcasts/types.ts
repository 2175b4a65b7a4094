// The podcast records as the backend's commands give them.

export interface Subscription {
	id: number;
	feed_url: string;
	title: string;
	author: string | null;
	description: string | null;
	image_url: string | null;
	cover_path: string | null;
	link: string | null;
	auto_download: boolean;
	pinned: boolean;
	episode_count: number;
	unplayed_count?: number;
	new_count: number;
	latest_at: string | null;
	created_at: string | null;
}

export interface DirectoryResult {
	title: string;
	author: string | null;
	feed_url: string;
	image_url: string | null;
	genre: string | null;
	episode_count: number | null;
	released_at: string | null;
	source: string;
}

export interface Episode {
	id: number;
	podcast_id: number;
	title: string;
	summary?: string | null;
	published_at: string | null;
	duration: number | null;
	position: number;
	played?: boolean;
	is_new?: boolean;
	file_path?: string | null;
	path: string;
}

export interface UpNextEntry extends Episode {
	podcast_title: string;
	cover_path: string | null;
	new_count: number;
}

export interface PreviewEpisode {
	title: string;
	summary: string | null;
	published_at: string | null;
	duration: number | null;
}

export interface Preview {
	title?: string;
	author?: string | null;
	image_url: string | null;
	episode_count: number;
	description: string | null;
	link: string | null;
	episodes: PreviewEpisode[];
}

/** A subscription shown as a directory card (its menu and preview). */
export function asDirectoryResult(s: Subscription): DirectoryResult {
	return { title: s.title, author: s.author, feed_url: s.feed_url, image_url: s.image_url, genre: '', episode_count: null, released_at: '', source: 'rss' };
}
