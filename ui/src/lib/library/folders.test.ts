import { describe, expect, it } from 'vitest';
import { effectiveSort, entryRow, entryTitle, extensionBadge, fileTier, folderEntries, folderState, openCrumb, parentCrumb, rootFolders, shownCrumbs, type FolderEntry } from './folders';

const c = (n: string) => ({ name: n, path: `/m/${n}` });

describe('folder trail', () => {
	it('grows, and cuts back to a crumb already in it', () => {
		let trail = openCrumb([], c('a'));
		trail = openCrumb(trail, c('b'));
		trail = openCrumb(trail, c('c'));
		expect(trail.map((x) => x.name)).toEqual(['a', 'b', 'c']);
		expect(openCrumb(trail, c('a')).map((x) => x.name)).toEqual(['a']);
		expect(openCrumb(trail, c('b')).map((x) => x.name)).toEqual(['a', 'b']);
		expect(parentCrumb(trail)?.name).toBe('b');
		expect(parentCrumb([c('a')])).toBeNull();
	});

	it('shows four crumbs whole, more as first, ellipsis and the last two', () => {
		expect(shownCrumbs(['a', 'b', 'c', 'd'].map(c))).toEqual({ kind: 'all', crumbs: ['a', 'b', 'c', 'd'].map(c) });
		expect(shownCrumbs(['a', 'b', 'c', 'd', 'e', 'f'].map(c))).toEqual({ kind: 'cut', first: c('a'), hidden: [c('b'), c('c'), c('d')], last: [c('e'), c('f')] });
	});
});

describe('folder sorts', () => {
	const dirs = [
		{ id: '1', name: 'The Zoo', path: '/z', total_files: 5, total_size: 10, last_scan_at: '2026-01-02 10:00:00' },
		{ id: '2', name: 'alpha', path: '/a', total_files: 50, total_size: 1, last_scan_at: '2026-03-01 10:00:00' },
		{ id: '3', name: 'Mid', path: '/music/mid', total_files: 7, total_size: 99, last_scan_at: null }
	];
	it.each([
		['name', ['alpha', 'Mid', 'The Zoo']],
		['files', ['alpha', 'Mid', 'The Zoo']],
		['size', ['Mid', 'The Zoo', 'alpha']],
		['scan', ['alpha', 'The Zoo', 'Mid']]
	] as const)('root by %s', (sort, want) => expect(rootFolders(dirs, '', sort).map((d) => d.name)).toEqual(want));

	it('filters the root on name and path', () => expect(rootFolders(dirs, 'music', 'name').map((d) => d.id)).toEqual(['3']));

	it('offers files and scan only at the root', () => {
		expect(effectiveSort('files', true)).toBe('files');
		expect(effectiveSort('files', false)).toBe('name');
		expect(effectiveSort('scan', false)).toBe('name');
		expect(effectiveSort('size', false)).toBe('size');
	});

	it('lists folders first, by size when asked, then by name', () => {
		const entries: FolderEntry[] = [
			{ name: 'b.flac', path: '/b.flac', is_dir: false, size: 10 },
			{ name: 'z', path: '/z', is_dir: true, size: 0 },
			{ name: 'a.mp3', path: '/a.mp3', is_dir: false, size: 20 },
			{ name: 'Track 10.flac', path: '/10', is_dir: false, size: 1 },
			{ name: 'Track 9.flac', path: '/9', is_dir: false, size: 1 }
		];
		expect(folderEntries(entries, '', 'name').map((e) => e.name)).toEqual(['z', 'a.mp3', 'b.flac', 'Track 9.flac', 'Track 10.flac']);
		expect(folderEntries(entries, '', 'size').map((e) => e.name)).toEqual(['z', 'a.mp3', 'b.flac', 'Track 9.flac', 'Track 10.flac']);
		expect(folderEntries(entries, 'track', 'name').map((e) => e.name)).toEqual(['Track 9.flac', 'Track 10.flac']);
		// Names typed without their accents, as the backend's filters take them.
		const named: FolderEntry[] = [{ name: 'Émile Brûlé - Straße.flac', path: '/e', is_dir: false, size: 1 }];
		for (const typed of ['emile', 'BRULE', 'strasse', 'Straße']) expect(folderEntries(named, typed, 'name')).toHaveLength(1);
	});
});

describe('folder entries', () => {
	it.each([
		[{ scan_status: 'error', scan_error: 'unavailable' }, 'unavailable'],
		[{ scan_status: 'error', scan_error: 'boom' }, 'error'],
		[{ scan_status: 'scanning' }, 'scanning'],
		[{ scan_status: 'completed' }, 'ok']
	])('state of %j', (d, want) => expect(folderState(d)).toBe(want));

	it.each([
		['dsf', 'hires'],
		['DFF', 'hires'],
		['flac', 'lossless'],
		['mp3', 'lossy']
	])('tier of .%s', (ext, want) => expect(fileTier(ext)).toBe(want));

	it('titles and rows of files', () => {
		expect(extensionBadge('wavpack')).toBe('WAVPA');
		expect(entryTitle({ name: '01 Intro.flac', title: null })).toBe('01 Intro');
		expect(entryTitle({ name: 'x.flac', title: 'Intro' })).toBe('Intro');
		expect(entryRow({ name: 'x.flac', path: '/m/x.flac', is_dir: false }).id).toBe('/m/x.flac');
		expect(entryRow({ name: 'x.flac', path: '/m/x.flac', is_dir: false, track_id: 't9', title: 'X' })).toMatchObject({ id: 't9', title: 'X' });
	});
});
