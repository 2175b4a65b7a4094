import { describe, expect, it } from 'vitest';
import { greetingKey, greetingText } from './greeting';

describe('greeting', () => {
	it.each([
		[0, 0, 'home.greeting_night'],
		[5, 59, 'home.greeting_night'],
		[6, 0, 'home.greeting_morning'],
		[11, 59, 'home.greeting_morning'],
		[12, 0, 'home.greeting_afternoon'],
		[17, 59, 'home.greeting_afternoon'],
		[18, 0, 'home.greeting_evening'],
		[23, 59, 'home.greeting_evening']
	])('at %i:%i', (h, m, key) => {
		// The hour of the local clock, as the page reads it.
		expect(greetingKey(new Date(2026, 0, 15, h, m).getHours())).toBe(key);
	});

	it.each([
		['Léa', 'Bonsoir, Léa'],
		['  Léa ', 'Bonsoir, Léa'],
		['', 'Bonsoir'],
		[null, 'Bonsoir']
	])('with the name %j', (name, text) => {
		expect(greetingText('Bonsoir', name)).toBe(text);
	});
});
