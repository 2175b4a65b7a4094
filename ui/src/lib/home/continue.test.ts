import { describe, expect, it } from 'vitest';
import type { OpenedFile } from '$lib/frame/open-files';
import type { QueueItem } from '$lib/tracks/queue-items';
import { featuredItem, mainLabel, resumePosition, sideItems, type Featured, type HomeRecent } from './continue';

const file = (path: string, tags: Record<string, unknown> = {}): OpenedFile => ({
	path,
	audio_format: 'FLAC',
	file_size: 1,
	duration: 200,
	bits_per_sample: 16,
	bitrate: 900,
	sample_rate: 44100,
	channels: 2,
	tags
});
const rec = (path: string, fields: Partial<HomeRecent> = {}): HomeRecent => ({ path, title: path.slice(1), ...fields });
const entry = (path: string, title = path.slice(1)): QueueItem => ({ queueId: `q${path}`, profilId: 1, path, title, artist: null, duration: 100, cover: null, position: 0 });

describe('featured item', () => {
	const recents = [rec('/r1', { title: 'Récent', artist: 'A', album: 'Alb', year: '1999-05-01', duration: 180, thumbnail_path: '/t1.jpg' }), rec('/r2')];
	const picture = { attached_images: [{ image_src: '/pic.jpg' }] };
	const cases: { name: string; loaded: { pathFile: string | null; audioFile: OpenedFile | null }; current?: Pick<QueueItem, 'path' | 'cover'>; recents: HomeRecent[]; want: Partial<Featured> | null }[] = [
		{
			name: 'the loaded file, with the queue entry cover',
			loaded: { pathFile: '/a/b.flac', audioFile: file('/a/b.flac', { title: 'Titre', artist: 'X', album: 'Y', year: '2004', ...picture }) },
			current: { path: '/a/b.flac', cover: '/queue.jpg' },
			recents,
			want: { source: 'loaded', path: '/a/b.flac', title: 'Titre', artist: 'X', album: 'Y', year: '2004', duration: 200, cover: '/queue.jpg' }
		},
		{
			name: 'the loaded file, another entry current: the first picture',
			loaded: { pathFile: '/a/b.flac', audioFile: file('/a/b.flac', picture) },
			current: { path: '/other', cover: '/queue.jpg' },
			recents,
			want: { source: 'loaded', title: 'b', cover: '/pic.jpg' }
		},
		{ name: 'a path without its record: the latest recent', loaded: { pathFile: '/a/b.flac', audioFile: null }, recents, want: { source: 'recent', path: '/r1', title: 'Récent', year: '1999', duration: 180, cover: '/t1.jpg' } },
		{ name: 'nothing loaded: the latest recent', loaded: { pathFile: null, audioFile: null }, recents, want: { source: 'recent', path: '/r1' } },
		{ name: 'an untitled recent: its file name', loaded: { pathFile: null, audioFile: null }, recents: [rec('/d/Song.mp3', { title: ' ' })], want: { title: 'Song' } },
		{ name: 'no name at all', loaded: { pathFile: null, audioFile: null }, recents: [rec('/', { title: null })], want: { title: 'Titre inconnu' } },
		{ name: 'neither: the welcome card', loaded: { pathFile: null, audioFile: null }, recents: [], want: null }
	];
	for (const c of cases) {
		it(c.name, () => {
			const got = featuredItem(c.loaded, c.current ?? null, c.recents, 'Titre inconnu');
			if (c.want === null) expect(got).toBeNull();
			else expect(got).toMatchObject(c.want);
		});
	}
});

describe('resume position and main button', () => {
	const recent = (at: number | null): Featured => featuredItem({ pathFile: null, audioFile: null }, null, [rec('/r', { last_position: at })], '?')!;
	const loaded = featuredItem({ pathFile: '/l', audioFile: file('/l') }, null, [rec('/r', { last_position: 90 })], '?')!;
	it.each([
		['a recent file at 90 s', recent(90), 'true', 90, 'home.resume_at'],
		['resuming off', recent(90), 'false', 0, 'home.listen'],
		['resuming unset', recent(90), undefined, 90, 'home.resume_at'],
		['at 5 s', recent(5), 'true', 5, 'home.listen'],
		['at 5.5 s', recent(5.5), 'true', 5.5, 'home.resume_at'],
		['no position', recent(null), 'true', 0, 'home.listen'],
		['a loaded file', loaded, 'true', 0, 'home.play']
	] as const)('%s', (_name, featured, setting, at, label) => {
		const resume = resumePosition(featured, setting);
		expect(resume).toBe(at);
		expect(mainLabel(featured, false, resume)).toBe(label);
	});
	it('a playing loaded file offers pause', () => {
		expect(mainLabel(loaded, true, 0)).toBe('home.pause_short');
	});
});

describe('side items', () => {
	const recents = ['/f', '/r1', '/r2', '/r3', '/r4', '/r5'].map((p) => rec(p));
	const paths = (s: ReturnType<typeof sideItems>) => ({
		upNext: s.upNext.map((u) => u.entry.path),
		recent: s.recent.map((r) => r.path),
		random: s.random.map((r) => r.path),
		missing: s.missing
	});
	const cases = [
		{
			name: 'three titled entries after the current one: three and one recent, no random pick',
			queue: { tracks: [entry('/f'), entry('/q1'), entry('/q2'), entry('/q3')], currentIndex: 0 },
			want: { upNext: ['/q1', '/q2', '/q3'], recent: ['/r1'], random: [], missing: 0 }
		},
		{
			name: 'untitled entries are skipped, four at most',
			queue: { tracks: [entry('/f'), entry('/u1', ''), entry('/q1'), entry('/u2', 'Inconnu'), entry('/q2'), entry('/q3'), entry('/q4'), entry('/q5')], currentIndex: 0 },
			want: { upNext: ['/q1', '/q2', '/q3', '/q4'], recent: [], random: [], missing: 0 }
		},
		{
			name: 'entries before the current one are not next',
			queue: { tracks: [entry('/q0'), entry('/f')], currentIndex: 1 },
			want: { upNext: [], recent: ['/r1', '/r2', '/r3', '/r4'], random: [], missing: 0 }
		},
		{
			name: 'recent files already shown are skipped',
			queue: { tracks: [entry('/f'), entry('/r1'), entry('/r2')], currentIndex: 0 },
			want: { upNext: ['/r1', '/r2'], recent: ['/r3', '/r4'], random: [], missing: 0 }
		}
	];
	for (const c of cases) {
		it(c.name, () => {
			expect(paths(sideItems(c.queue, recents, [], '/f', ['Inconnu']))).toEqual(c.want);
		});
	}

	it('the random pick fills what is missing, without paths shown', () => {
		const picked = [{ path: '/f' }, { path: '/r1' }, { path: '/x1' }, { path: '/x2' }, { path: '/x3' }];
		const got = sideItems({ tracks: [], currentIndex: -1 }, [rec('/f'), rec('/r1')], picked, '/f');
		expect(paths(got)).toEqual({ upNext: [], recent: ['/r1'], random: ['/x1', '/x2', '/x3'], missing: 3 });
		expect(sideItems({ tracks: [], currentIndex: -1 }, [], null, null).missing).toBe(4);
	});
});
