// Every built page in English and in French, in Debian's chromium with a fake shell: no text
// shown (text nodes, titles, labels, placeholders) comes only from the other language's
// dictionary, and the English pages carry no French typography (a space before a colon or a
// percent sign, a decimal comma).
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, it } from 'node:test';
import { playingFixtures, startPlaying } from './playing.mjs';
import { DEFAULT_PROFILE, firstStartFixtures, useHarness, waitInPage } from './harness.mjs';

const harness = useHarness();
const here = dirname(fileURLToPath(import.meta.url));
const locales = join(here, '..', '..', 'src', 'lib', 'i18n', 'locales');

function flatTexts(tree, out = new Set()) {
	for (const node of Object.values(tree)) {
		if (typeof node === 'string') out.add(node.trim());
		else flatTexts(node, out);
	}
	return out;
}
const dictionary = (lang) => flatTexts(JSON.parse(readFileSync(join(locales, `${lang}.json`), 'utf8')));
const TEXTS = { fr: dictionary('fr'), en: dictionary('en') };

/** Texts of `other` that `lang` never shows: a placeholder stands for any value. */
function foreignTexts(lang, other) {
	const exact = new Set();
	const patterns = [];
	for (const text of TEXTS[other]) {
		if (TEXTS[lang].has(text) || !/\p{L}{3}/u.test(text)) continue;
		if (/\{[a-z_]+\}/i.test(text)) {
			const source = text.replace(/[.*+?^$()|[\]\\]/g, '\\$&').replace(/\\?\{[a-z_]+\\?\}/gi, '.+');
			patterns.push(new RegExp(`^${source}$`, 'su'));
		} else exact.add(text);
	}
	return { exact, patterns };
}

// The stored words of the backend and the messages of the router, shown only through the dictionary.
const NEVER_SHOWN = ['Unknown Artist', 'Unknown', 'Not Found', 'Internal Error'];
const BOTH_TYPOGRAPHY = [
	[/\d\p{Ll}{2,}/u, 'a number glued to a word'],
	[/\d\/ \d|\d \/\d/u, 'a slash spaced on one side']
];
const ENGLISH_TYPOGRAPHY = [
	[/\S[\s\u00a0\u202f]+:(\s|$)/u, 'a space before a colon'],
	[/\d[\s\u00a0\u202f]+%/u, 'a space before a percent sign'],
	[/\d,\d/u, 'a decimal comma'],
	[/[«»]/u, 'guillemets']
];

const LIB = {
	id: 1,
	profil_id: 1,
	name: 'Maison',
	description: null,
	cover: null,
	position: 0,
	total_tracks: 391,
	total_albums: 46,
	total_artists: 3,
	is_default: true,
	created_at: '2026-01-01 10:00:00',
	updated_at: null,
	server_id: null,
	server_name: null
};
const track = (id, n, extra = {}) => ({
	id,
	path: `/musique/Zed/${id}.flac`,
	title: `Zed ${id}`,
	artist: 'Björk',
	album: 'Debut',
	album_id: 'al1',
	artist_id: 'ar1',
	year: 1993,
	genre: 'Pop',
	disc_number: 1,
	track_number: n,
	tags: JSON.stringify({ total_tracks: '3', total_discs: '2' }),
	duration: 16,
	audio_format: 'FLAC',
	bits_per_sample: 16,
	sample_rate: 44100,
	bitrate: 1411,
	channels: 2,
	file_size: 3_500_000,
	play_count: 2,
	last_played_at: '2026-01-02 10:00:00',
	created_at: '2026-01-01 10:00:00',
	...extra
});
const TRACKS = [track('t1', 1), track('t2', 2, { artist: 'Unknown Artist', artist_id: 'ar2', duration: 3600, sample_rate: 88200, bits_per_sample: 24 }), track('t3', 3, { album: 'Unknown' })];
const ALBUMS = [
	{ id: 'al1', library_id: 1, title: 'Debut', artist: 'Björk', artist_id: 'ar1', year: 1993, genre: 'Pop', cover_url: null, album_type: 'album', total_tracks: 3, total_duration: 16, created_at: '2026-01-01 10:00:00', max_bits: 24, max_sample_rate: 88200 },
	{ id: 'al2', library_id: 1, title: 'Unknown', artist: 'Unknown Artist', artist_id: 'ar2', year: null, genre: null, cover_url: null, album_type: 'album', total_tracks: 1, total_duration: 5400, created_at: '2026-01-01 10:00:00', max_bits: 16, max_sample_rate: 44100 }
];
const ARTISTS = [
	{ id: 'ar1', name: 'Björk', total_albums: 1, total_tracks: 3, total_duration: 3632, thumbnail_path: null },
	{ id: 'ar2', name: 'Unknown Artist', total_albums: 1, total_tracks: 1, total_duration: 5400, thumbnail_path: null }
];
const DIR = { id: 'd1', library_id: 1, path: '/musique', name: 'musique', total_files: 12, total_size: 5 * 1024 * 1024 + 512 * 1024, scan_status: 'completed', last_scan_at: '2026-01-01 10:00:00' };
const DEVICES = [{ name: 'null', displayName: 'Null Output', isDefault: true, maxSampleRate: 192000, maxBitDepth: 24, sampleRates: [44100, 88200, 192000], formats: ['S16_LE', 'S24_LE'], channels: 2 }];

const PLAYING = playingFixtures('/musique/Zed/t1.flac', 45);

function fixtures(language) {
	return firstStartFixtures({
		get_all_settings: { value: { language } },
		get_volume: { value: 66 },
		get_all_profiles: { value: [{ ...DEFAULT_PROFILE, name: 'Léa' }] },
		get_libraries: { value: [LIB] },
		get_library: { value: LIB },
		get_albums: { value: ALBUMS },
		get_artists: { value: ARTISTS },
		get_genres: { value: [{ name: 'Pop', track_count: 3, album_count: 1 }] },
		get_composers: { value: [] },
		get_library_dirs: { value: [DIR] },
		get_library_last_scan: { value: '2026-01-01 10:00:00' },
		get_library_stats: { value: { total_duration_sec: 3616 } },
		get_library_pins: { value: [] },
		get_library_tag_keys: { value: [] },
		get_output_devices: { value: DEVICES },
		get_audio_quality_status: { value: { setting: 'auto', resolved: 'high', vm: false, cores: 8 } },
		get_replay_gain_settings: { value: { mode: 'off', preamp_db: 0 } },
		get_tracks_paginated: { value: { total: TRACKS.length, tracks: TRACKS } },
		get_track_letter_offsets: { value: [{ letter: 'Z', offset: 0 }] },
		get_track: { by: 'libraryTrackId', answers: Object.fromEntries(TRACKS.map((r) => [r.id, { value: r }])) },
		get_track_artists: { value: [] },
		get_track_locations: { value: [] },
		get_tracks_by_album: { value: TRACKS },
		get_album: { by: 'libraryAlbumId', answers: Object.fromEntries(ALBUMS.map((a) => [a.id, { value: a }])) },
		get_artist: { by: 'libraryArtistId', answers: Object.fromEntries(ARTISTS.map((a) => [a.id, { value: a }])) },
		get_tracks_by_artist: { value: TRACKS },
		get_albums_by_artist: { value: [{ id: 'al1', title: 'Debut', year: 1993 }] },
		get_similar_artists: { value: [] },
		get_tracks_by_composer: { value: TRACKS },
		fetch_artist_image: { value: null },
		fetch_composer_image: { value: null },
		resolve_cover_thumbnail: { value: null },
		resolve_blurred_cover: { value: null },
		list_directory: { value: [{ name: 'A', path: '/musique/A', is_dir: true, size: 0, preview: { covers: [], track_count: 2, album_count: 1, best_format: 'FLAC', best_bits: 24, best_rate: 88200 } }, { name: 't1.flac', path: '/musique/t1.flac', is_dir: false, size: 1536, extension: 'flac', track_id: 't1', title: 'Zed t1', artist: 'Björk', duration: 45 }] },
		can_write_tags: { value: true },
		...PLAYING,
		get_queue: { value: { ...PLAYING.get_queue.value, tracks: [{ ...PLAYING.get_queue.value.tracks[0], title: 'Zed t1', artist: 'Björk' }] } },
		open_file: { value: { ...PLAYING.open_file.value, tags: { title: 'Zed t1', artist: 'Björk', attached_images: [] } } }
	});
}

const PAGES = [
	['/', '[data-frame]'],
	['/import', '[data-frame]'],
	['/library/1', '[data-frame]'],
	['/library/1/albums', '[data-album-card]'],
	['/library/1/albums/al1', '[data-album-count]'],
	['/library/1/albums/al2', '[data-album-count]'],
	['/library/1/artists', '[data-person-card]'],
	['/library/1/artists/ar1', '[data-frame]'],
	['/library/1/artists/ar2', '[data-frame]'],
	['/library/1/composers/Erik%20Satie', '[data-frame]'],
	['/library/1/folders', '[data-frame]'],
	['/library/1/genres', '[data-frame]'],
	['/library/1/mixes', '[data-frame]'],
	['/library/1/tracks', '[data-track-row]'],
	['/library/1/tracks/t2', '[data-track-number]'],
	['/library/1/years', '[data-frame]'],
	['/settings/audio', '[data-frame]'],
	['/settings/online', '[data-settings-online]']
];

/** Every text the page shows: trimmed text nodes and the titles, labels and placeholders of elements. */
const shownTexts = (page) =>
	page.evaluate(() => {
		const out = new Set();
		const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
		for (let n = walker.nextNode(); n; n = walker.nextNode()) {
			if (n.parentElement?.closest('script, style, template, svg')) continue;
			const text = n.textContent.trim();
			if (text) out.add(text);
		}
		for (const el of document.body.querySelectorAll('[title], [aria-label], [placeholder], [alt]')) {
			for (const name of ['title', 'aria-label', 'placeholder', 'alt']) {
				const v = el.getAttribute(name)?.trim();
				if (v) out.add(v);
			}
		}
		// A whole element's text too, so a sentence built from several nodes is read as one.
		for (const el of document.body.querySelectorAll('span, div, p, dd, dt, h1, h2, h3, button, a, li, option')) {
			if (el.childNodes.length > 1 && el.children.length < 6) {
				const text = el.textContent.replace(/\s+/g, ' ').trim();
				if (text && text.length < 120) out.add(text);
			}
		}
		return [...out];
	});

/** The faults of the texts shown in `lang`. */
function faults(lang, texts) {
	const foreign = foreignTexts(lang, lang === 'en' ? 'fr' : 'en');
	const out = [];
	for (const text of texts) {
		// A text and each of its stretches between middle dots and numbers.
		const pieces = [text, ...text.split(/\s*[·|]\s*|\s*\d[\d\s\u00a0\u202f.,:/%]*\s*/u).map((s) => s.trim())].filter((s) => s !== '');
		for (const piece of pieces) {
			if (NEVER_SHOWN.includes(piece)) out.push(`stored word "${piece}" in "${text}"`);
			// A piece written word for word in the shown language's dictionary is never foreign.
			else if (!TEXTS[lang].has(piece) && (foreign.exact.has(piece) || foreign.patterns.some((p) => p.test(piece)))) out.push(`foreign text "${piece}" in "${text}"`);
		}
		for (const [pattern, what] of BOTH_TYPOGRAPHY) if (pattern.test(text)) out.push(`${what} in "${text}"`);
		if (lang === 'en') for (const [pattern, what] of ENGLISH_TYPOGRAPHY) if (pattern.test(text)) out.push(`${what} in "${text}"`);
	}
	return [...new Set(out)];
}

async function open(language) {
	const opened = await harness.open({ fixtures: fixtures(language) });
	const { page } = opened;
	await page.goto(harness.url + '/');
	await waitInPage(page, () => document.getElementById('demarrage') === null && !!document.querySelector('[data-frame]') && !!window.__kvAutomation);
	await startPlaying(page, 45);
	return opened;
}

/** Waits until every call of the fake shell has been answered and two frames have been drawn. */
const settled = (page) =>
	waitInPage(page, () => window.__kvFake.log.every((e) => e.end !== null)).then(() =>
		page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))))
	);

describe('texts in the chosen language', () => {
	for (const language of (process.env.KAL_TEXTS_LANGS ?? 'en,fr').split(',')) {
		it(`every page in ${language} shows only ${language} texts and typography`, async () => {
			const { page } = await open(language);
			const found = [];
			for (const [path, ready] of PAGES) {
				await page.evaluate((p) => window.__kvAutomation.navigate(p), path);
				await page.waitForSelector(ready, { timeout: Number(process.env.KAL_TEXTS_WAIT ?? 60_000) });
				await settled(page);
				const texts = await shownTexts(page);
				for (const f of faults(language, texts)) found.push(`${path}: ${f}`);
			}
			// The library picker's counts.
			await page.evaluate(() => window.__kvAutomation.navigate('/library/1/albums'));
			await page.click('[data-library-picker]');
			await page.waitForSelector('[data-picker-counts]');
			for (const f of faults(language, await shownTexts(page))) found.push(`library picker: ${f}`);
			await page.keyboard.press('Escape');
			// A path of no route is loaded by the browser itself and shows the error page.
			await page.goto(harness.url + '/no/such/page');
			await page.waitForSelector('[data-error-page]');
			await settled(page);
			for (const f of faults(language, await shownTexts(page))) found.push(`/no/such/page: ${f}`);
			assert.deepEqual([...new Set(found)], []);
		});
	}
});
