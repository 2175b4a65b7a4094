import { describe, expect, it } from 'vitest';
import {
	badgeTextColor,
	moveEntry,
	moveSection,
	parseSidebarOrder,
	scanLine,
	shownSections,
	titleHue,
	toggleLibraryTab,
	type FolderScan,
	type ScanLine,
	type SidebarSection
} from './sidebar-model';

describe('sidebar order', () => {
	const cases: [string | null, SidebarSection[]][] = [
		['["pins","bogus"]', ['pins', 'playlists', 'online']],
		['["online","playlists","pins"]', ['online', 'playlists', 'pins']],
		['["pins","pins","online"]', ['pins', 'online', 'playlists']],
		['not json', ['playlists', 'online', 'pins']],
		['{"a":1}', ['playlists', 'online', 'pins']],
		['[]', ['playlists', 'online', 'pins']],
		[null, ['playlists', 'online', 'pins']]
	];
	for (const [value, expected] of cases) {
		it(`reads ${value}`, () => expect(parseSidebarOrder(value)).toEqual(expected));
	}

	it('moves a shown section past a hidden one with the down and up buttons', () => {
		const order: SidebarSection[] = ['playlists', 'pins', 'online'];
		const shown = shownSections(order, { playlists: true, online: true, pins: false });
		expect(shown).toEqual(['playlists', 'online']);
		expect(moveSection(order, shown, 0, 1)).toEqual(['pins', 'online', 'playlists']);
		expect(moveSection(order, shown, 1, 0)).toEqual(['online', 'playlists', 'pins']);
		expect(moveSection(order, shown, 1, 1)).toEqual(order);
	});

	it('drags the last of three sections to the top', () => {
		const order = parseSidebarOrder('[]');
		expect(moveSection(order, order, 2, 0)).toEqual(['pins', 'playlists', 'online']);
		expect(moveSection(order, order, 0, 2)).toEqual(['online', 'pins', 'playlists']);
	});

	it('moves a playlist entry to the target index', () => {
		expect(moveEntry(['liked', 'playlist:3', 'recent', 'playlist:7'], 3, 1)).toEqual(['liked', 'playlist:7', 'playlist:3', 'recent']);
		expect(moveEntry(['a', 'b'], 0, 5)).toEqual(['a', 'b']);
	});
});

describe('colours', () => {
	it('gives a dark initial on light profile colours only', () => {
		const cases: [string, string][] = [
			['#ffffff', '#04140a'],
			['#000000', '#ffffff'],
			['teal', '#ffffff'],
			['#f59e0b', '#04140a'],
			['#22c55e', '#ffffff'],
			['#8b5cf6', '#ffffff'],
			['#fff', '#ffffff']
		];
		for (const [color, text] of cases) expect(badgeTextColor(color), color).toBe(text);
	});

	it('hashes titles to a hue in unsigned 32 bits', () => {
		expect(titleHue('')).toBe(0);
		expect(titleHue('A')).toBe(65);
		// 'ab' → 97 × 31 + 98 = 3105 → 225.
		expect(titleHue('ab')).toBe(225);
		const long = 'Une très longue chanson pour déborder trente-deux bits';
		let h = 0n;
		for (const c of long) h = (h * 31n + BigInt(c.charCodeAt(0))) % 2n ** 32n;
		expect(titleHue(long)).toBe(Number(h % 360n));
	});
});

describe('library sections chooser', () => {
	const all = ['tracks', 'artists', 'albums', 'genres', 'years', 'folders'] as const;
	it('adds in canonical order and never removes the last one', () => {
		expect(toggleLibraryTab(all, ['albums'], 'tracks', true)).toEqual(['tracks', 'albums']);
		expect(toggleLibraryTab(all, ['tracks', 'albums'], 'tracks', false)).toEqual(['albums']);
		expect(toggleLibraryTab(all, ['albums'], 'albums', false)).toEqual(['albums']);
	});
});

describe('scan line', () => {
	const dir = (scan_status: string, is_active = true): FolderScan => ({ scan_status, is_active });
	const at = '2025-01-01T10:00:00Z';
	const cases: [string, boolean, FolderScan[] | null, string | null, ScanLine][] = [
		['a scan under way wins over a stopped folder', true, [dir('cancelled')], at, 'scanning'],
		['a folder whose scan stopped or was cut off', false, [dir('completed'), dir('cancelled')], at, 'stopped'],
		['a cut-off first import, never scanned to its end', false, [dir('cancelled')], null, 'stopped'],
		['a stopped folder that is not active', false, [dir('cancelled', false), dir('completed')], at, 'scanned'],
		['a folder still pending belongs to a running import', false, [dir('pending')], null, 'never'],
		['scanned folders', false, [dir('completed'), dir('error')], at, 'scanned'],
		['no folder list', false, null, null, 'never']
	];
	for (const [name, scanning, dirs, last, want] of cases) {
		it(name, () => expect(scanLine(scanning, dirs, last)).toBe(want));
	}
});
