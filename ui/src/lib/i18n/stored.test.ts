import { describe, expect, it } from 'vitest';
import { translator } from './dictionary';
import { shownAlbum, shownArtist, storedAlbum, storedArtist } from './stored';

const fr = translator('fr');
const en = translator('en');

describe('stored names', () => {
	const cases: [string | null, string, string, string, string][] = [
		// name, shownArtist fr, storedArtist fr, shownAlbum en, storedAlbum en
		['Unknown Artist', 'Artiste inconnu', 'Artiste inconnu', 'Unknown Artist', 'Unknown Artist'],
		['Unknown', 'Unknown', 'Unknown', 'Unknown album', 'Unknown album'],
		['', 'Artiste inconnu', '', 'Unknown album', ''],
		[null, 'Artiste inconnu', '', 'Unknown album', ''],
		['Björk', 'Björk', 'Björk', 'Björk', 'Björk'],
		['unknown artist', 'unknown artist', 'unknown artist', 'unknown artist', 'unknown artist']
	];
	for (const [name, artist, storedA, album, storedB] of cases) {
		it(`${JSON.stringify(name)}`, () => {
			expect(shownArtist(name, fr)).toBe(artist);
			expect(storedArtist(name, fr)).toBe(storedA);
			expect(shownAlbum(name, en)).toBe(album);
			expect(storedAlbum(name, en)).toBe(storedB);
		});
	}
	it('takes the fallback key of the page', () => {
		expect(shownArtist(null, en, 'albums_view.unknown_artist')).toBe('Unknown artist');
	});
});
