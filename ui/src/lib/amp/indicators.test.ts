import { describe, expect, it } from 'vitest';
import { indicators, inputNameSize } from './indicators';

const lit = (...args: Parameters<typeof indicators>) =>
	indicators(...args)
		.filter((i) => i.lit)
		.map((i) => i.word);

describe('display indicators', () => {
	it.each([
		[{ mode: 'Stéréo', input: 'CD', zone2On: false, muted: false }, ['STEREO']],
		[{ mode: 'STEREO', input: 'NET Radio', zone2On: false, muted: false }, ['STEREO', 'NET']],
		[{ mode: 'Pure Direct', input: 'USB', zone2On: true, muted: false }, ['STEREO', 'NET', 'ZONE2']],
		[{ mode: 'Dolby Surround', input: 'Bluetooth', zone2On: false, muted: true }, ['DOLBY', 'NET', 'MUTING']],
		[{ mode: 'DTS Neural:X', input: 'TV', zone2On: false, muted: false }, ['DTS']],
		[{ mode: null, input: null, zone2On: false, muted: false }, []]
	])('%o', (state, words) => expect(lit(state)).toEqual(words));

	it('keeps the six words in order', () => {
		expect(indicators({ mode: '', input: '', zone2On: false, muted: false }).map((i) => i.word)).toEqual([
			'STEREO',
			'DOLBY',
			'DTS',
			'NET',
			'ZONE2',
			'MUTING'
		]);
	});

	it.each([
		['CD', 28],
		['PHONO6', 28],
		['NET RADIO', 21],
		['BLUETOOTH1', 16]
	])('sizes %s at %d px', (name, size) => expect(inputNameSize(name)).toBe(size));
});
