import { describe, expect, it } from 'vitest';
import { translator } from '$lib/i18n';
import { coversDescription, fetchToast, figureText, headFigures, newestScan, scanStatus } from './head';

const fr = translator('fr');
const library = { total_albums: 3, total_artists: 1 };
const units = (section: Parameters<typeof headFigures>[0], tracks = 12, lib = library) =>
	headFigures(section, lib, tracks, null).map((f) => figureText(f, 'fr', fr)).map((f) => `${f.count} ${f.unit}`);

describe('head figures', () => {
	it('follow the section and leave out zero counts', () => {
		expect(units('tracks')).toEqual(['12 titres', '3 albums', '1 artiste']);
		expect(units('artists')).toEqual(['1 artiste', '3 albums', '12 titres']);
		expect(units('genres')).toEqual(['3 albums', '1 artiste', '12 titres']);
		expect(units('albums', 1, { total_albums: 0, total_artists: 2 })).toEqual(['2 artistes', '1 titre']);
		expect(units('tracks', 1234)[0]).toBe('1\u202f234 titres');
	});

	it('are the page\'s own when it gives some', () => {
		const own = [{ n: 2, un: 'library_head.genres_one', plusieurs: 'library_head.genres_n' }, { n: 0, un: 'x', plusieurs: 'y' }];
		expect(headFigures('tracks', library, 5, own)).toEqual([own[0]]);
	});
});

describe('scan line and status', () => {
	const dirs = [
		{ id: 'a', path: '/a', last_scan_at: '2026-01-02 10:00:00', scan_status: 'completed' },
		{ id: 'b', path: '/b', last_scan_at: '2026-03-01T08:00:00Z', scan_status: 'error' },
		{ id: 'c', path: '/c', last_scan_at: null, scan_status: 'pending' }
	];
	it('take the newest scan time and ignore folders never scanned', () => {
		expect(newestScan(dirs)).toBe('2026-03-01T08:00:00Z');
		expect(newestScan([dirs[2]])).toBe(null);
	});
	it('read scanning before error before up to date', () => {
		expect(scanStatus(dirs, false)).toBe('error');
		expect(scanStatus(dirs, true)).toBe('scanning');
		expect(scanStatus([{ id: 'x', path: '/x', scan_status: 'scanning' }, dirs[1]], false)).toBe('scanning');
		expect(scanStatus([dirs[0]], false)).toBe('ok');
	});
});

describe('Manage menu texts', () => {
	it('describe the missing covers of the loaded library', () => {
		expect(coversDescription(0, fr)).toBe('Chaque album a sa pochette');
		expect(coversDescription(3, fr)).toBe('3 albums sans pochette');
		expect(coversDescription(null, fr)).toBe(fr('library_head.covers_desc'));
	});
	it('tell a finished fetch from a stopped one and append the retries', () => {
		expect(fetchToast({ found: 4, errors: 0 }, 'library_head.covers_done', fr)).toEqual({ type: 'success', message: '4 pochettes récupérées' });
		expect(fetchToast({ found: 2, errors: 3, cancelled: true }, 'library_head.covers_done', fr)).toEqual({
			type: 'info',
			message: 'Récupération arrêtée\u00a0: 2 trouvées · 3 à réessayer plus tard'
		});
	});
});
