import { describe, expect, it } from 'vitest';
import {
	albumQuery,
	allChoice,
	applyToWorkshop,
	bestHit,
	choiceKey,
	compareRows,
	deriveView,
	fillChoice,
	fitPercent,
	matchEntries,
	pairsOf,
	pillOf,
	remoteValues,
	switchKeys,
	trackQuery,
	withFillCovers,
	type AlbumMatchState,
	type MatchProposal,
	type MatchTarget,
	type RemoteTrack
} from './album-match';
import { readSource } from './source';

const track = (key: string, position: number, disc: number | null = 1, extra: Partial<RemoteTrack> = {}): RemoteTrack => ({
	key,
	title: `Song ${key}`,
	artist: 'Band',
	position,
	disc,
	duration: 200,
	composer: null,
	...extra
});

const file = (path: string, values: Record<string, string>, cover: string | null = null): MatchTarget => ({ path, values, cover });

function proposal(tracks: RemoteTrack[], matches: MatchProposal['matches'], extra: Partial<MatchProposal['album']> = {}): MatchProposal {
	return { album: { id: 'a1', title: 'Album', artist: 'Band', year: 2001, genre: 'Rock', cover: 'https://x/c.jpg', tracks, ...extra }, matches };
}

const sure = (local_index: number, remote_key: string | null, score = 1) => ({ local_index, remote_key, score, confidence: 'sure' as const });

function state(p: MatchProposal | null, over: Partial<AlbumMatchState> = {}): AlbumMatchState {
	return { proposal: p, chosen: new Set(), excluded: new Set(), opened: new Set(), remoteCover: null, ...over };
}

const files = [
	file('/m/1.flac', { title: 'Song t1', artist: 'Band', album: '', track_number: '1' }),
	file('/m/2.mp3', { title: 'Mine', artist: 'Band', album: 'Old', track_number: '2' }, 'asset://cover'),
	file('/m/3.flac', { title: 'Song t3' })
];

describe('pairs', () => {
	it.each([
		{ name: 'rejected match', m: { local_index: 0, remote_key: 't1', score: 0.2, confidence: 'rejected' as const }, excluded: [], paired: false },
		{ name: 'no remote key', m: sure(0, null), excluded: [], paired: false },
		{ name: 'excluded', m: sure(0, 't1'), excluded: [0], paired: false },
		{ name: 'unknown remote key', m: sure(0, 'zz'), excluded: [], paired: false },
		{ name: 'unknown local index', m: sure(7, 't1'), excluded: [], paired: false },
		{ name: 'sure', m: sure(0, 't1'), excluded: [], paired: true },
		{ name: 'doubtful', m: { local_index: 0, remote_key: 't1', score: 0.5, confidence: 'doubtful' as const }, excluded: [], paired: true }
	])('$name', ({ m, excluded, paired }) => {
		const pairs = pairsOf(files, proposal([track('t1', 1)], [m]), new Set(excluded));
		expect(pairs.length).toBe(paired ? 1 : 0);
		if (paired) expect(pairs[0].doubtful).toBe(m.confidence === 'doubtful');
	});
});

describe('cells', () => {
	it('states absent, same and differs', () => {
		const [p] = pairsOf(files, proposal([track('t1', 1)], [sure(0, 't1')]), new Set());
		const state = Object.fromEntries(p.cells.map((c) => [c.field, c.state]));
		expect(state).toMatchObject({ title: 'same', artist: 'same', album: 'differs', year: 'differs', composer: 'absent', disc_number: 'absent' });
		expect(p.diffs.map((c) => c.field)).toEqual(['album', 'album_artist', 'year', 'genre', 'total_tracks']);
	});

	it.each([
		{ name: 'one disc', tracks: [track('a', 1), track('b', 2), track('c', 3)], key: 'b', total: '3', disc: '' },
		{ name: 'no disc given', tracks: [track('a', 1, null), track('b', 2, null)], key: 'a', total: '2', disc: '' },
		{ name: 'two discs, first', tracks: [track('a', 1, 1), track('b', 2, 1), track('c', 1, 2)], key: 'b', total: '2', disc: '1' },
		{ name: 'two discs, second', tracks: [track('a', 1, 1), track('b', 2, 1), track('c', 1, 2)], key: 'c', total: '1', disc: '2' }
	])('totals per disc: $name', ({ tracks, key, total, disc }) => {
		const p = proposal(tracks, []);
		const v = remoteValues(p.album, tracks.find((t) => t.key === key)!);
		expect([v.total_tracks, v.disc_number]).toEqual([total, disc]);
	});

	it('takes year, genre and composer when present, empty otherwise', () => {
		const p = proposal([track('a', 4, 1, { composer: 'Bach' })], [], { year: null, genre: null });
		expect(remoteValues(p.album, p.album.tracks[0])).toMatchObject({ year: '', genre: '', composer: 'Bach', track_number: '4', album: 'Album', album_artist: 'Band' });
	});
});

describe('modes', () => {
	const p = proposal([track('t1', 1), track('t2', 2)], [sure(0, 't1'), sure(1, 't2')]);
	const pairs = pairsOf(files, p, new Set());
	const k = choiceKey;

	it('fill chooses the empty differing cells and the covers of files without one', () => {
		expect([...fillChoice(pairs, true)].sort()).toEqual(
			[k('/m/1.flac', 'album'), k('/m/1.flac', 'album_artist'), k('/m/1.flac', 'year'), k('/m/1.flac', 'genre'), k('/m/1.flac', 'total_tracks'), k('/m/1.flac', 'cover'),
				k('/m/2.mp3', 'album_artist'), k('/m/2.mp3', 'year'), k('/m/2.mp3', 'genre'), k('/m/2.mp3', 'total_tracks')].sort()
		);
		expect(fillChoice(pairs, false).has(k('/m/1.flac', 'cover'))).toBe(false);
		expect([...withFillCovers(fillChoice(pairs, false), pairs)]).toContain(k('/m/1.flac', 'cover'));
	});

	it('all chooses every differing cell and every cover', () => {
		const all = allChoice(pairs, true);
		expect(all.has(k('/m/2.mp3', 'title'))).toBe(true);
		expect(all.has(k('/m/2.mp3', 'album'))).toBe(true);
		expect(all.has(k('/m/2.mp3', 'cover'))).toBe(true);
		expect(all.size).toBe(pairs.reduce((n, x) => n + x.diffs.length, 0) + 2);
	});

	it('a row click chooses all its keys, or unchooses them when all were chosen', () => {
		const keys = [k('/m/1.flac', 'year'), k('/m/2.mp3', 'year')];
		const some = switchKeys(new Set([keys[0]]), keys);
		expect([...some].sort()).toEqual([...keys].sort());
		expect(switchKeys(some, keys).size).toBe(0);
	});
});

describe('derived values', () => {
	const p = proposal([track('t1', 1), track('t2', 2)], [sure(0, 't1', 0.9), { local_index: 1, remote_key: 't2', score: 0.6, confidence: 'doubtful' }, { local_index: 2, remote_key: null, score: 0.1, confidence: 'rejected' }]);
	const cover = { path: '/tmp/kalvestra-cover-1.png', src: 'data:image/png;base64,AA', width: 10, height: 10 };

	it('counts chosen changes and their files', () => {
		const chosen = new Set([choiceKey('/m/1.flac', 'year'), choiceKey('/m/1.flac', 'cover'), choiceKey('/m/2.mp3', 'title'), choiceKey('/m/3.flac', 'year')]);
		const withCover = deriveView(files, state(p, { chosen, remoteCover: cover }));
		expect([withCover.changeCount, withCover.fileCount, withCover.coverPicked, withCover.coversReplaced]).toEqual([3, 2, 1, 0]);
		const without = deriveView(files, state(p, { chosen }));
		expect([without.changeCount, without.fileCount, without.hasCover]).toEqual([2, 2, false]);
		expect(without.unmatched.map((m) => m.local_index)).toEqual([2]);
	});

	it('summarises fields already the same and fields the source does not give', () => {
		const view = deriveView(files, state(p));
		expect(view.fieldSummary.same).toEqual(['artist', 'track_number']);
		expect(view.fieldSummary.absent).toEqual(['disc_number', 'composer']);
		expect(view.fieldSummary.show).toBe(true);
		const one = proposal([track('t1', 1)], [sure(0, 't1')]);
		const same = [file('/a', remoteValues(one.album, one.album.tracks[0]))];
		const nothing = deriveView(same, state(one));
		expect(nothing.fieldSummary.nothingNew).toBe(true);
		const withCover = deriveView(same, state(one, { remoteCover: cover }));
		expect(withCover.fieldSummary.nothingNew).toBe(false);
	});

	it.each([
		{ name: 'mean of the kept matches', matches: [sure(0, 'a', 0.9), sure(1, 'b', 0.6), { local_index: 2, remote_key: null, score: 0, confidence: 'rejected' as const }], fit: 75 },
		{ name: 'only rejected', matches: [{ local_index: 0, remote_key: null, score: 0.4, confidence: 'rejected' as const }], fit: 0 },
		{ name: 'no match', matches: [], fit: 0 }
	])('fit: $name', ({ matches, fit }) => {
		expect(fitPercent(proposal([], matches))).toBe(fit);
	});
});

describe('exclusion', () => {
	it('hides a file and brings back its choices when included again', () => {
		const p = proposal([track('t1', 1), track('t2', 2)], [sure(0, 't1'), sure(1, 't2')]);
		const chosen = fillChoice(pairsOf(files, p, new Set()), false);
		const before = deriveView(files, state(p, { chosen }));
		const excluded = deriveView(files, state(p, { chosen, excluded: new Set([0]) }));
		expect(excluded.pairs.map((x) => x.index)).toEqual([1]);
		expect(excluded.picked.some((key) => key.startsWith('/m/1.flac '))).toBe(false);
		expect(excluded.rows.find((r) => r.field === 'album')?.keys).toEqual([choiceKey('/m/2.mp3', 'album')]);
		expect(excluded.changeCount).toBeLessThan(before.changeCount);
		const again = deriveView(files, state(p, { chosen, excluded: new Set() }));
		expect(again.picked).toEqual(before.picked);
	});
});

describe('apply', () => {
	it('sets every chosen differing cell and the chosen covers in one group', () => {
		const p = proposal([track('t1', 1), track('t2', 2)], [sure(0, 't1'), sure(1, 't2')]);
		const log: string[] = [];
		let depth = 0;
		const workshop = {
			group(fn: () => void) {
				depth++;
				log.push('group');
				fn();
				depth--;
			},
			set: (path: string, field: string, value: string) => void log.push(`${depth}:${path}:${field}=${value}`),
			setCoverOn: (paths: string[], c: { path: string }) => void log.push(`${depth}:cover ${paths.join(',')} ${c.path}`)
		};
		const chosen = new Set([choiceKey('/m/1.flac', 'album'), choiceKey('/m/1.flac', 'title'), choiceKey('/m/2.mp3', 'cover'), choiceKey('/m/1.flac', 'cover')]);
		const remoteCover = { path: '/tmp/kalvestra-cover-2.png', src: 'data:x' };
		const counts = applyToWorkshop(workshop, files, state(p, { chosen, remoteCover }));
		expect(log).toEqual(['group', '1:/m/1.flac:album=Album', '1:cover /m/1.flac,/m/2.mp3 /tmp/kalvestra-cover-2.png']);
		expect(counts).toEqual({ values: 3, files: 2 });
	});
});

describe('queries', () => {
	it.each([
		{ values: { artist: 'Band ', album: ' Album' }, q: 'Band Album' },
		{ values: { album: 'Album' }, q: 'Album' },
		{ values: {}, q: '' }
	])('album query from $values', ({ values, q }) => {
		expect(albumQuery(file('/x', values))).toBe(q);
	});

	it.each([
		{ form: {}, path: '/music/03_Some-Song.flac', q: '03 Some Song' },
		{ form: { title: 'Song' }, path: '/music/x.flac', q: 'Song' },
		{ form: { artist: 'Band', title: 'Song' }, path: '/music/x.flac', q: 'Band Song' },
		{ form: {}, path: '/music/a__b--c.d.mp3', q: 'a b c.d' }
	])('track query $q', ({ form, path, q }) => {
		expect(trackQuery(form, path)).toBe(q);
	});

	it.each([
		{ stored: 'foo', source: 'deezer' },
		{ stored: null, source: 'deezer' },
		{ stored: 'deezer', source: 'deezer' },
		{ stored: 'musicbrainz', source: 'musicbrainz' }
	])('stored source $stored', ({ stored, source }) => {
		expect(readSource(stored)).toBe(source);
	});

	it('sends one entry per target with a positive track number or null', () => {
		const t = [file('/a', { title: ' A ', track_number: '03' }), file('/b', { track_number: '0' }), file('/c', { track_number: '2/9' })];
		expect(matchEntries(t)).toEqual([
			{ index: 0, title: 'A', track_number: 3, duration: null },
			{ index: 1, title: '', track_number: null, duration: null },
			{ index: 2, title: '', track_number: null, duration: null }
		]);
	});

	it('picks the first fitting hit and words the pills', () => {
		const hits = [{ id: '1', track_count: 12 }, { id: '2', track_count: 10 }, { id: '3', track_count: 10 }];
		expect(bestHit(hits, 10)?.id).toBe('2');
		expect(bestHit(hits, 3)?.id).toBe('1');
		expect(bestHit([], 3)).toBeNull();
		expect([pillOf(10, 10), pillOf(12, 10), pillOf(8, 10)]).toEqual([{ kind: 'equal', n: 10 }, { kind: 'extra', n: 12, d: 2 }, { kind: 'short', n: 8, d: 2 }]);
	});
});

describe('track comparison', () => {
	it('converts values to text and states each field', () => {
		const rows = compareRows({ title: 'Song', artist: '', year: '2001' }, { title: 'Song', artist: 'Band', year: 2001, track_number: 3, composer: null });
		expect(Object.fromEntries(rows.map((r) => [r.field, r.state]))).toMatchObject({ title: 'same', artist: 'differs', year: 'same', track_number: 'differs', composer: 'absent' });
	});
});
