import { describe, expect, it } from 'vitest';
import { get, writable } from 'svelte/store';
import { settle } from '$lib/testing/fake-page';
import type { Tint } from '$lib/covers/tint';
import { colourSource, createTrackColour, fileCover, trackColourVars } from './track-colour';

describe('track colour', () => {
	it.each([
		['no track', false, '/c/full/a.jpg', null, null],
		['the entry cover', true, '/c/full/a.jpg', 'data:image/png;base64,x', '/c/full/a.jpg'],
		['the empty cover gives the inline picture', true, '/images/no-cd.png', 'data:image/png;base64,x', 'data:image/png;base64,x'],
		['an inline entry cover gives the inline picture', true, 'data:image/jpeg;base64,y', 'data:image/png;base64,x', 'data:image/png;base64,x'],
		['a picture that is not inline is not used', true, null, '/pictures/a.jpg', null]
	])('source: %s', (_name, loaded, cover, picture, source) => {
		expect(colourSource(loaded, cover, picture)).toBe(source);
	});

	it('keeps the last hue without a source and drops late answers', async () => {
		const source = writable<string | null>(null);
		const answers = new Map<string, (t: Tint | null) => void>();
		const colour = createTrackColour(source, (s) => new Promise((resolve) => answers.set(s, resolve)));
		expect(get(colour)).toEqual({ h: 150, s: 0 });
		source.set('red');
		answers.get('red')?.({ h: 29, s: 1 });
		await settle();
		expect(get(colour)).toEqual({ h: 29, s: 1 });
		source.set('slow');
		source.set('blue');
		answers.get('blue')?.({ h: 250, s: 0.5 });
		answers.get('slow')?.({ h: 90, s: 0.3 });
		await settle();
		expect(get(colour)).toEqual({ h: 250, s: 0.5 });
		source.set('broken');
		answers.get('broken')?.(null);
		await settle();
		expect(get(colour)).toEqual({ h: 250, s: 0 });
		source.set(null);
		expect(get(colour)).toEqual({ h: 250, s: 0 });
		expect(trackColourVars({ h: 29, s: 1 })).toBe('--lh: 29; --ls: 1;');
		colour.stop();
	});
});

describe('shown cover', () => {
	it('is the first attached picture, else the empty cover', () => {
		const file = (images: unknown[]) => ({ path: '/a.flac', tags: { attached_images: images } }) as never;
		expect(fileCover(file([{ image_src: 'data:image/png;base64,x' }]))).toBe('data:image/png;base64,x');
		expect(fileCover(file([]))).toBe('/images/no-cd.png');
		expect(fileCover(null)).toBe('/images/no-cd.png');
	});
});
