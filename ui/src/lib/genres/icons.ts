// The picture a genre page shows when it has no cover: the first pattern of the table that
// the plain, lower-cased genre name matches.

/** The generic icon of a genre no pattern knows. */
export const GENERIC_GENRE_ICON = 'lucide:music';

/** Patterns tried in order against the name without accents, lower-cased. */
export const GENRE_ICONS: readonly (readonly [RegExp, string])[] = [
	[/comedie musicale|\bmusicals?\b|stage & screen/, 'lucide:drama'],
	[/film|soundtrack|bande.originale|\bscore|\bost\b|\bbo\b|games/, 'lucide:clapperboard'],
	[/humor|humour|comedy/, 'lucide:drama'],
	[/spoken word|poesie/, 'lucide:megaphone'],
	[/metal|gothi|stoner|doom/, 'lucide:skull'],
	[/hard ?rock/, 'lucide:zap'],
	[/grunge/, 'lucide:droplet'],
	[/punk|\bska\b/, 'lucide:flame'],
	[/psyche/, 'lucide:rainbow'],
	[/progressi/, 'mynaui:planet'],
	[/new wave|synthwave|80s|annees 80/, 'lucide:cassette-tape'],
	[/\brap\b|trap/, 'lucide:mic-vocal'],
	[/hip.?hop/, 'lucide:headphones'],
	[/jazz|swing|bebop|lounge/, 'lucide:martini'],
	[/disco|funk/, 'kv:disco-ball'],
	[/r\s*&\s*b|rhythm and blues|soul/, 'lucide:heart'],
	[/blues/, 'lucide:guitar'],
	[/downtempo|chill|ambient|trip hop|new age|relax/, 'lucide:cloud-moon'],
	[/house/, 'lucide:speaker'],
	[/dance|club/, 'kv:disco-ball'],
	[/electr|techno|trance|\bedm\b|synth/, 'lucide:audio-waveform'],
	[/reggae|\bdub\b/, 'lucide:leaf'],
	[/country|western|bluegrass/, 'kv:cactus'],
	[/folk|acoustic|singer songwriter/, 'mynaui:campfire'],
	[/classique|classical|opera|baroque|orchest|symphon|instrumental|piano/, 'lucide:piano'],
	[/chanson|variete|french|francais|franzosisch/, 'lucide:mic'],
	[/latin|salsa|bossa|tango/, 'kv:pepper'],
	[/monde|world|afro/, 'lucide:globe'],
	[/gospel|religi|christian|spiritu/, 'lucide:church'],
	[/enfant|child|kids|comptine/, 'lucide:balloon'],
	[/noel|christmas|xmas/, 'lucide:tree-pine'],
	[/indie|inde\b|alternati|\balt\b|college/, 'lucide:disc-3'],
	[/top ?\d|hits/, 'mynaui:shooting-star'],
	[/pop/, 'lucide:sparkles'],
	[/rock|garage/, 'lucide:guitar']
];

/** The name decomposed, stripped of its combining marks and lower-cased. */
export function plainGenreName(name: string): string {
	return name.normalize('NFD').replace(/\p{M}/gu, '').toLowerCase();
}

/** The icon ("set:name") of a genre. */
export function genreIcon(name: string): string {
	const plain = plainGenreName(name);
	for (const [pattern, icon] of GENRE_ICONS) if (pattern.test(plain)) return icon;
	return GENERIC_GENRE_ICON;
}
