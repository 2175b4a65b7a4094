import { icons as lucide } from '@iconify-json/lucide';
import { icons as mynaui } from '@iconify-json/mynaui';
import { describe, expect, it } from 'vitest';
import own from '$lib/icons/own-icons.json';
import { GENERIC_GENRE_ICON, GENRE_ICONS, genreIcon } from './icons';

// One line per row of the table, in its order: names that reach that row and no earlier one.
const ROWS: [string[], string][] = [
	[['Comédie musicale', 'Musicals', 'Musical', 'Stage & Screen'], 'lucide:drama'],
	[['Film', 'Soundtrack', 'Bande Originale', 'Bande-originale', 'Score', 'OST', 'BO', 'Video Games'], 'lucide:clapperboard'],
	[['Humor', 'Humour', 'Comedy'], 'lucide:drama'],
	[['Spoken Word', 'Poésie'], 'lucide:megaphone'],
	[['Heavy Metal', 'Gothic', 'Stoner', 'Doom'], 'lucide:skull'],
	[['Hard Rock', 'Hardrock'], 'lucide:zap'],
	[['Grunge'], 'lucide:droplet'],
	[['Punk', 'Ska'], 'lucide:flame'],
	[['Psychédélique'], 'lucide:rainbow'],
	[['Progressive Rock'], 'mynaui:planet'],
	[['New Wave', 'Synthwave', '80s', 'Années 80'], 'lucide:cassette-tape'],
	[['Rap', 'Rap français', 'Trap'], 'lucide:mic-vocal'],
	[['Hip Hop', 'Hip-Hop', 'HipHop'], 'lucide:headphones'],
	[['Jazz', 'Swing', 'Bebop', 'Lounge'], 'lucide:martini'],
	[['Disco', 'Funk'], 'kv:disco-ball'],
	[['R&B', 'R & B', 'Rhythm and Blues', 'Soul'], 'lucide:heart'],
	[['Blues'], 'lucide:guitar'],
	[['Downtempo', 'Chillout', 'Ambient', 'Trip Hop', 'New Age', 'Relaxation'], 'lucide:cloud-moon'],
	[['House', 'Deep House'], 'lucide:speaker'],
	[['Dance', 'Club'], 'kv:disco-ball'],
	[['Electro', 'Électronique', 'Techno', 'Trance', 'EDM', 'Synth'], 'lucide:audio-waveform'],
	[['Reggae', 'Dub'], 'lucide:leaf'],
	[['Country', 'Western', 'Bluegrass'], 'kv:cactus'],
	[['Folk', 'Acoustic', 'Singer Songwriter'], 'mynaui:campfire'],
	[['Classique', 'Classical', 'Opéra', 'Baroque', 'Orchestral', 'Symphonique', 'Instrumental', 'Piano'], 'lucide:piano'],
	[['Chanson', 'Variété', 'French', 'Français', 'Französisch'], 'lucide:mic'],
	[['Latin', 'Salsa', 'Bossa Nova', 'Tango'], 'kv:pepper'],
	[['Musique du monde', 'World', 'Afrobeat'], 'lucide:globe'],
	[['Gospel', 'Religious', 'Christian', 'Spiritual'], 'lucide:church'],
	[['Enfants', 'Children', 'Kids', 'Comptines'], 'lucide:balloon'],
	[['Noël', 'Christmas', 'Xmas'], 'lucide:tree-pine'],
	[['Indie', "Musique de l'Inde", 'Alternative', 'Alt Rock', 'College'], 'lucide:disc-3'],
	[['Top 50', 'Top50', 'Hits'], 'mynaui:shooting-star'],
	[['Pop'], 'lucide:sparkles'],
	[['Rock', 'Garage'], 'lucide:guitar']
];

describe('genre icon', () => {
	it('has one case line per row of the table', () => {
		expect(ROWS.map(([, icon]) => icon)).toEqual(GENRE_ICONS.map(([, icon]) => icon));
	});

	it.each(ROWS.flatMap(([names, icon], row) => names.map((name) => [name, icon, row] as const)))('%s → %s (row %i)', (name, icon, row) => {
		expect(genreIcon(name)).toBe(icon);
		expect(GENRE_ICONS.findIndex(([pattern]) => pattern.test(name.normalize('NFD').replace(/\p{M}/gu, '').toLowerCase()))).toBe(row);
	});

	it.each([
		['Synthpop', 'lucide:audio-waveform'],
		['Pop Rock', 'lucide:sparkles'],
		['Hip-Hop', 'lucide:headphones'],
		['R & B', 'lucide:heart'],
		['Électro', 'lucide:audio-waveform'],
		['Bande originale', 'lucide:clapperboard'],
		['Top 50', 'mynaui:shooting-star'],
		['Zouk', GENERIC_GENRE_ICON],
		['', GENERIC_GENRE_ICON],
		['Skate', GENERIC_GENRE_ICON],
		['Musicale', GENERIC_GENRE_ICON]
	])('order: %s → %s', (name, icon) => {
		expect(genreIcon(name)).toBe(icon);
	});

	it('names only icons the compiled sets hold', () => {
		const sets = new Map<string, { icons: Record<string, unknown>; aliases?: Record<string, unknown> }>([
			['kv', own],
			['lucide', lucide],
			['mynaui', mynaui]
		]);
		for (const icon of [...GENRE_ICONS.map(([, i]) => i), GENERIC_GENRE_ICON]) {
			const [prefix, name] = icon.split(':');
			const set = sets.get(prefix);
			expect(set?.icons[name] ?? set?.aliases?.[name], icon).toBeTruthy();
		}
	});
});
