// The home page's greeting by the hour of the local clock.

export type GreetingKey = 'home.greeting_night' | 'home.greeting_morning' | 'home.greeting_afternoon' | 'home.greeting_evening';

/** Night before 6 h, morning before 12 h, afternoon before 18 h, then evening. */
export function greetingKey(hour: number): GreetingKey {
	if (hour < 6) return 'home.greeting_night';
	if (hour < 12) return 'home.greeting_morning';
	if (hour < 18) return 'home.greeting_afternoon';
	return 'home.greeting_evening';
}

/** The greeting word followed by the profile's name, when there is one. */
export function greetingText(word: string, name: string | null | undefined): string {
	const who = (name ?? '').trim();
	return who === '' ? word : `${word}, ${who}`;
}
