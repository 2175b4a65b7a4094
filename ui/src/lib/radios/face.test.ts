import { describe, expect, it } from 'vitest';
import { canStep, faceLine } from './face';

describe('faceLine', () => {
	it.each([
		['Artiste - Titre', ['jazz'], 'Artiste - Titre'],
		[null, ['jazz', 'blues', 'soul'], 'Jazz · Blues'],
		['', ['news'], 'News'],
		[null, [], null]
	])('%s with %j → %s', (title, tags, line) => expect(faceLine(title, { tags })).toBe(line));
});

it.each([
	[0, false],
	[1, false],
	[2, true]
])('%i saved stations step: %s', (n, ok) => expect(canStep(n)).toBe(ok));
