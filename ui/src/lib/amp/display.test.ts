import { describe, expect, it } from 'vitest';
import { toneText, volumeDigits, volumeText } from './display';

describe('volume digits', () => {
	it.each([
		{ volume: 45, step: 1, max: 98, lit: '45', unlit: '88', text: '45' },
		{ volume: 5, step: 1, max: 98, lit: '!5', unlit: '88', text: '5' },
		{ volume: 45.5, step: 0.5, max: 100, lit: '!45.5', unlit: '888.8', text: '45.5' },
		{ volume: 100, step: 0.5, max: 100, lit: '100.0', unlit: '888.8', text: '100.0' },
		{ volume: 7, step: 1, max: 0, lit: '!!7', unlit: '888', text: '7' },
		{ volume: null, step: 1, max: 98, lit: '--', unlit: '88', text: '—' },
		{ volume: null, step: 0.5, max: 100, lit: '---.-', unlit: '888.8', text: '—' }
	])('$volume with step $step and maximum $max', ({ volume, step, max, lit, unlit, text }) => {
		expect(volumeDigits(volume, step, max)).toEqual({ lit, unlit });
		expect(volumeText(volume, step)).toBe(text);
	});
});

describe('tone text', () => {
	it.each([
		[-3, '\u22123 dB'],
		[2, '+2 dB'],
		[0, '0 dB'],
		[-1.5, '\u22121.5 dB']
	])('%d dB', (value, text) => expect(toneText(value)).toBe(text));
});
