// A page that plays one file through the player service, for the output-change cases: the
// fixtures of a start, and the calls that show a restart.
import { waitInPage } from './harness.mjs';

/** The record `open_file` answers for `path` (FLAC unless it ends in .dsf). */
export function fileRecord(path) {
	const dsd = /\.dsf$/i.test(path);
	return {
		path,
		audio_format: dsd ? 'DSF' : 'FLAC',
		file_size: 4_718_592,
		duration: 200,
		bits_per_sample: dsd ? 1 : 16,
		bitrate: 1411,
		sample_rate: dsd ? 2_822_400 : 44_100,
		channels: 2,
		tags: { title: 'Rouge', artist: 'Artiste', attached_images: [] }
	};
}

/** Fixtures of a saved queue holding `path`, played from the start, the backend at `at` s. */
export function playingFixtures(path, at = 40) {
	return {
		get_queue: {
			value: {
				profilId: 1,
				currentIndex: 0,
				isShuffled: false,
				repeatMode: 'off',
				tracks: [{ queueId: 'q1', profilId: 1, position: 0, path, title: 'Rouge', artist: 'Artiste', duration: 200, cover: null }]
			}
		},
		open_file: { value: fileRecord(path) },
		play_file: { value: null },
		pause_play: { value: null },
		playback_speed: { value: 1 },
		set_next_track: { value: null },
		seek_to: { value: null },
		insert_recent_file: { value: null },
		get_recent_files: { value: [] },
		// First the start-up's question, answered before anything played.
		get_progress: { sequence: [{ value: [0, 0] }, { value: [at, 200] }] },
		save_playback_position: { value: null }
	};
}

/** Starts the queue's entry and waits until it plays at `at` s. */
export async function startPlaying(page, at = 40) {
	await waitInPage(page, () => window.__kvAutomation?.player.queueState.get().tracks.length === 1);
	await page.evaluate(() => {
		const P = window.__kvAutomation.player;
		void P.playerService.playFile(P.queueState.get().tracks[0]);
	});
	await waitInPage(page, (a) => {
		const p = window.__kvAutomation.player.player.get();
		return p.status === 'playing' && p.backendPosition === a;
	}, at);
}

/** The names of the calls logged after `from` (an index in the log). */
export const callsSince = async (opened, from) => (await opened.callLog()).slice(from);

/** Waits until a restart has sought: a new `play_file` after `from`, then its `seek_to`. */
export async function waitRestart(page, from) {
	await waitInPage(
		page,
		(f) => {
			const log = window.__kvFake.log.slice(f);
			const play = log.findIndex((e) => e.name === 'play_file');
			return play >= 0 && log.slice(play).some((e) => e.name === 'seek_to' && e.outcome === 'ok');
		},
		from
	);
}
