import { describe, expect, it } from 'vitest';
import { EDITABLE_FIELDS, type FieldValues, type WorkshopFile } from '$lib/stores/tag-workshop';
import { albumArtistFill, countChanges, FEATURING, hasProblem, problemsOf, runChecks, withoutFeaturing } from './checks';
import { DEFAULT_COLUMNS, gridMinWidth, gridTemplate, parseColumns, parsePanel, toggleColumn, type ColumnKey } from './columns';
import { cellMove, collapse, headerTick, headerTickClick, shiftRange, type GridRow } from './grid';
import { coverStatus, genreChips, noticeText, panelValue, quoted, sharedValue, subtitleOf } from './header';

const blankValues = () => Object.fromEntries(EDITABLE_FIELDS.map((f) => [f, ''])) as FieldValues;
const file = (path: string, original: Partial<FieldValues>, edits: Partial<FieldValues> = {}, extra: Partial<WorkshopFile> = {}): WorkshopFile => ({
	path,
	readable: true,
	original: { ...blankValues(), ...original },
	edits,
	cover: null,
	pendingCover: null,
	...extra
});
const full = { title: 'T', artist: 'A', album: 'Al', album_artist: 'A', genre: 'Rock' };

describe('problem checks', () => {
	it.each([
		['A feat B', true],
		['A ft. B', true],
		['A Featuring B', true],
		['A FEAT. B', true],
		['A ft B', true],
		['Feats', false],
		['Aft B', false],
		['A feat', false],
		['Featuring B', false]
	])('%s is flagged: %s', (artist, flagged) => {
		expect(FEATURING.test(artist)).toBe(flagged);
		expect(runChecks([file('/a', { ...full, artist })]).some((c) => c.key === 'featuring')).toBe(flagged);
	});

	it('lists only checks with files, over readable files and effective values', () => {
		const files = [
			file('/1', { ...full, title: '' }),
			file('/2', { ...full }, { genre: ' ' }),
			file('/3', { ...full, album_artist: '' }, { title: '' }),
			file('/4', { title: '' }, {}, { readable: false })
		];
		expect(runChecks(files)).toEqual([
			{ key: 'essential', fix: 'online', paths: ['/1', '/3'] },
			{ key: 'genre', fix: 'online', paths: ['/2'] },
			{ key: 'album_artist', fix: 'fill_album_artist', paths: ['/3'] }
		]);
		expect(runChecks([file('/ok', full)])).toEqual([]);
		expect(files.map(hasProblem)).toEqual([true, true, true, true]);
		expect(hasProblem(file('/ok', full))).toBe(false);
		// The one-pass form: the problem rows are those hasProblem keeps, the count leaves out the unreadable.
		const mixed = [file('/ok', full), ...files, file('/ok2', full)];
		const problems = problemsOf(mixed);
		expect(problems.files).toEqual(mixed.filter(hasProblem));
		expect(problems.count).toBe(3);
		expect(problems.checks).toEqual(runChecks(files));
	});
});

describe('fill album artist', () => {
	it.each([
		['feat stripped', ['X feat. Y', 'X ft Z', 'W'], ['', '', ''], 'X', ['/0', '/1', '/2']],
		['the most frequent wins', ['W', 'X', 'X'], ['', 'X', ''], 'X', ['/0', '/2']],
		['a tie goes to the first in display order', ['W', 'X', 'X', 'W'], ['', '', '', ''], 'W', ['/0', '/1', '/2', '/3']],
		['blank artists ignored', ['', '  ', 'V'], ['', '', ''], 'V', ['/0', '/1', '/2']]
	])('%s', (_, artists, albumArtists, value, paths) => {
		const files = artists.map((artist, i) => file(`/${i}`, { artist, album_artist: albumArtists[i] }));
		expect(albumArtistFill(files)).toEqual({ value, paths });
	});

	it('does nothing without an artist, and skips unreadable files', () => {
		expect(albumArtistFill([file('/0', { artist: ' ' }), file('/1', {})])).toBeNull();
		expect(albumArtistFill([file('/0', { artist: 'Z' }, {}, { readable: false })])).toBeNull();
		expect(withoutFeaturing('North Choir featuring South Band ')).toBe('North Choir');
		expect(withoutFeaturing('Aft B')).toBe('Aft B');
	});
});

describe('counters', () => {
	it('counts edited fields plus pending covers over readable files, leaving out files being written', () => {
		const files = [
			file('/a', {}, { title: 'x', genre: 'y' }),
			file('/b', {}, {}, { pendingCover: { path: '/c.jpg', src: 'c' } }),
			file('/c', {}, { title: 'z' }, { pendingCover: { path: '/c.jpg', src: 'c' } }),
			file('/d', {}),
			file('/e', {}, { title: 'q' }, { readable: false })
		];
		expect(countChanges(files, new Set(['/a', '/d', '/e']))).toEqual({ changes: 5, changedFiles: 3, selected: 2 });
		expect(countChanges(files, new Set(), new Set(['/a']))).toEqual({ changes: 3, changedFiles: 2, selected: 0 });
		expect(countChanges([], new Set())).toEqual({ changes: 0, changedFiles: 0, selected: 0 });
	});
});

describe('stored columns', () => {
	it.each<[string | null, ColumnKey[]]>([
		[null, [...DEFAULT_COLUMNS]],
		['not json', [...DEFAULT_COLUMNS]],
		['{"a":1}', [...DEFAULT_COLUMNS]],
		['["genre","nope",3,"file","title"]', ['title', 'genre', 'file']],
		['["artist"]', ['title', 'artist']],
		['[]', ['title']]
	])('%s reads as %j', (raw, cols) => {
		expect(parseColumns(raw)).toEqual(cols);
	});

	it('hiding every column but title leaves title, which cannot be hidden', () => {
		let cols: ColumnKey[] = [...DEFAULT_COLUMNS];
		for (const k of DEFAULT_COLUMNS) cols = toggleColumn(cols, k);
		expect(cols).toEqual(['title']);
		expect(toggleColumn(['title', 'file'], 'album')).toEqual(['title', 'album', 'file']);
		expect(gridTemplate(['title', 'year'])).toBe('48px 56px minmax(200px, 1.7fr) 84px 32px');
		expect(gridMinWidth(['title', 'year'])).toBe(136 + 200 + 84);
	});

	it('reads the panel flag, shown by default', () => {
		expect([null, 'false', 'true', '"x"', '{'].map(parsePanel)).toEqual([true, false, true, true, true]);
	});
});

describe('notice parts', () => {
	it('joins the parts and quotes values', () => {
		expect(noticeText('Genre', 'recopié', '3 morceaux')).toBe('Genre · recopié · 3 morceaux');
		expect(noticeText('Genre', '')).toBe('Genre');
		expect(quoted('')).toBe('—');
		expect(quoted('  ')).toBe('—');
		expect(quoted('Exactly eighteen..')).toBe('Exactly eighteen..');
		expect(quoted('Nineteen characters')).toBe('Nineteen character…');
	});
});

describe('cell moves', () => {
	const rows: GridRow[] = [0, 1, 2].map((i) => ({ path: `/${i}`, readable: true }));
	const cols: ColumnKey[] = ['track_number', 'title', 'file'];
	it.each([
		[{ row: 0, field: 'title' }, 'tab', { row: 1, field: 'track_number' }],
		[{ row: 2, field: 'title' }, 'tab', null],
		[{ row: 2, field: 'track_number' }, 'tab', { row: 2, field: 'title' }],
		[{ row: 1, field: 'track_number' }, 'shift-tab', { row: 0, field: 'title' }],
		[{ row: 0, field: 'track_number' }, 'shift-tab', null],
		[{ row: 0, field: 'title' }, 'enter', { row: 1, field: 'title' }],
		[{ row: 2, field: 'title' }, 'shift-enter', { row: 1, field: 'title' }],
		[{ row: 2, field: 'title' }, 'enter', null]
	] as const)('%j %s goes to %j (file skipped, null ends the edit)', (at, key, want) => {
		expect(cellMove(rows, cols, at, key)).toEqual(want);
	});

	it('ends the edit rather than move onto an unreadable row', () => {
		const mixed = rows.map((r, i) => ({ ...r, readable: i !== 1 }));
		expect(cellMove(mixed, cols, { row: 0, field: 'title' }, 'tab')).toBeNull();
		expect(cellMove(mixed, cols, { row: 2, field: 'title' }, 'shift-enter')).toBeNull();
		expect(collapse('  a \t b\n c ')).toBe('a b c');
	});
});

describe('the header tick', () => {
	const rows: GridRow[] = [
		{ path: '/0', readable: true },
		{ path: '/1', readable: false },
		{ path: '/2', readable: true }
	];
	it.each([
		[[], 'none', ['/0', '/2']],
		[['/0'], 'some', ['/0', '/2']],
		[['/0', '/2'], 'all', []],
		[['/0', '/2', '/hidden'], 'all', ['/hidden']]
	])('%j is %s; a click gives %j', (sel, state, after) => {
		expect(headerTick(rows, new Set(sel))).toBe(state);
		expect(headerTickClick(rows, new Set(sel)).sort()).toEqual(after);
	});

	it('reads none without readable rows; a Shift range skips unreadable rows', () => {
		expect(headerTick([{ path: '/x', readable: false }], new Set())).toBe('none');
		expect(shiftRange(rows, new Set(), 2, 0).sort()).toEqual(['/0', '/2']);
		expect(shiftRange(rows, new Set(['/9']), 0, 1).sort()).toEqual(['/0', '/9']);
	});
});

describe('header and panel values', () => {
	it('makes the subtitle from the readable files', () => {
		const files = [
			file('/m/a.flac', { album_artist: 'AA', artist: 'X', year: '2001' }),
			file('/m/b.mp3', { album_artist: 'AA', artist: 'Y', year: '2001' }),
			file('/m/c.MP3', { album_artist: 'ZZ' }, {}, { readable: false })
		];
		expect(subtitleOf(files)).toEqual({ artist: 'AA', year: '2001', count: 3, extensions: ['FLAC', 'MP3'] });
		expect(subtitleOf([file('/a.ogg', { artist: 'X' }), file('/b.ogg', { artist: 'X', album_artist: 'Q' })]).artist).toBe('X');
		expect(sharedValue([file('/a', { year: '' })], 'year')).toBeNull();
	});

	it('shows one against several files, mixed values and edits', () => {
		const a = file('/a', { genre: 'Rock', title: 'A' }, { artist: 'N' });
		const b = file('/b', { genre: 'Rock', title: 'B' });
		expect(panelValue([a], 'title')).toEqual({ value: 'A', mixed: false, edited: false });
		expect(panelValue([a, b], 'title')).toEqual({ value: '', mixed: true, edited: false });
		expect(panelValue([a, b], 'genre')).toEqual({ value: 'Rock', mixed: false, edited: false });
		expect(panelValue([a, b], 'artist')).toEqual({ value: '', mixed: true, edited: true });
	});

	it('ranks genre chips and leaves out the common genre', () => {
		const files = ['Jazz', 'Rock', 'Rock', '', 'Pop', 'Jazz', 'Rock', 'A', 'B', 'C'].map((genre, i) => file(`/${i}`, { genre }));
		expect(genreChips(files, null)).toEqual(['Rock', 'Jazz', 'Pop', 'A', 'B']);
		expect(genreChips(files, 'Rock')).toEqual(['Jazz', 'Pop', 'A', 'B', 'C']);
	});

	it('reads the cover status', () => {
		const c = (cover: string | null, src: string | null = null) => file('/x', {}, {}, { cover, pendingCover: src ? { path: '/p.jpg', src } : null });
		expect(coverStatus([c('a'), c('b')])).toBe('embedded');
		expect(coverStatus([c('a'), c(null)])).toBe('partial');
		expect(coverStatus([c(null)])).toBe('none');
		expect(coverStatus([c(null), c(null, 's')])).toBe('pending');
	});
});
