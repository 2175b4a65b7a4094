import { isHttpError } from '@sveltejs/kit';
import { describe, expect, it } from 'vitest';
import { historyStepOfKey, settingsExitPath } from './history-gestures';
import { unknownRoute } from './unknown-route';

const key = (k: string, mods: Partial<Record<'altKey' | 'ctrlKey' | 'metaKey' | 'shiftKey', boolean>> = {}) => ({
	key: k,
	altKey: false,
	ctrlKey: false,
	metaKey: false,
	shiftKey: false,
	...mods
});

describe('history gestures', () => {
	it.each([
		[key('ArrowLeft', { altKey: true }), 'back'],
		[key('ArrowRight', { altKey: true }), 'forward'],
		[key('ArrowLeft'), null],
		[key('ArrowLeft', { altKey: true, shiftKey: true }), null],
		[key('ArrowLeft', { altKey: true, ctrlKey: true }), null],
		[key('Escape', { altKey: true }), null]
	])('key %o steps %s', (event, step) => {
		expect(historyStepOfKey(event)).toBe(step);
	});


	it('leaves the settings area home, or to the last page outside it on Windows', () => {
		expect(settingsExitPath('linux', '/library/2/albums?tri=annee')).toBe('/');
		expect(settingsExitPath('macos', '/library/2/albums')).toBe('/');
		expect(settingsExitPath('windows', '/library/2/albums?tri=annee')).toBe('/library/2/albums?tri=annee');
		expect(settingsExitPath('windows', '')).toBe('/');
	});
});

describe('unknown route', () => {
	it('fails its load with 404 in the router', () => {
		let thrown: unknown;
		try {
			unknownRoute({ url: new URL('http://kalvestra.localhost/library/1/genres/Rock') });
		} catch (e) {
			thrown = e;
		}
		expect(isHttpError(thrown, 404)).toBe(true);
	});
});
