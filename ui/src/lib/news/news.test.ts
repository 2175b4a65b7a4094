import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { get } from 'svelte/store';
import { logoRows, MIN_ROW, slidesOf, SLIDE_TABLE, type Logo } from './slides';
import { createWhatsNew, HIDDEN_KEY, VIEWED_KEY } from './store';
import { markSupportAnswered, neverAskSupport, shouldAskSupport, SUPPORT_NEVER_KEY, SUPPORT_VERSION_KEY, supportUrl } from './prompt';
import { bubblePlacement } from './bubble';

let store: Map<string, string>;
let failing = false;

beforeEach(() => {
	store = new Map();
	failing = false;
	const guard = () => {
		if (failing) throw new Error('storage refused');
	};
	vi.stubGlobal('window', {
		localStorage: {
			getItem: (k: string) => (guard(), store.get(k) ?? null),
			setItem: (k: string, v: string) => (guard(), void store.set(k, v))
		}
	});
});
afterEach(() => vi.unstubAllGlobals());

describe('slides', () => {
	it('of 0.4.3: its own three, then the seven of 0.4.0 marked since, none of 0.4.2', () => {
		const slides = slidesOf('0.4.3');
		expect(slides.map((s) => s.id)).toEqual([
			'artist_split',
			'composers',
			'mac_polish',
			'servers',
			'sources',
			'radios',
			'podcasts',
			'podcast_listening',
			'podcast_preview',
			'sidebar_organize'
		]);
		expect(slides.map((s) => s.since ?? null)).toEqual([null, null, null, ...Array(7).fill('0.4.0')]);
		expect(SLIDE_TABLE['0.4.0'].some((s) => 'since' in s)).toBe(false);
	});

	it.each([
		['0.4.0', 7],
		['0.4.2', 11],
		['9.9.9', 0]
	])('of %s: %i', (version, count) => {
		expect(slidesOf(version)).toHaveLength(count);
	});

	const logos = (n: number): Logo[] => Array.from({ length: n }, (_, i) => ({ icon: 'lucide:circle', label: `L${i}` }));
	it.each([
		[6, ['L0', 'L2', 'L4'], ['L1', 'L3', 'L5']],
		[5, ['L0', 'L2', 'L4'], ['L1', 'L3']],
		[2, ['L0'], ['L1']],
		[1, ['L0'], ['L0']]
	])('logo rows of %i logos: even then odd positions, at least nine, doubled', (n, first, second) => {
		const rows = logoRows(logos(n));
		rows.forEach((row, r) => {
			const source = r === 0 ? first : second;
			const half = row.length / 2;
			expect(half).toBeGreaterThanOrEqual(MIN_ROW);
			expect(half).toBeLessThan(MIN_ROW + source.length);
			expect(row.slice(0, half)).toEqual(row.slice(half));
			expect(row.slice(0, half).map((l) => l.label)).toEqual(Array.from({ length: half }, (_, i) => source[i % source.length]));
		});
	});
});

describe('whatsNew', () => {
	it('reads viewed and hidden for the running version only', () => {
		store.set(VIEWED_KEY, '0.4.3');
		store.set(HIDDEN_KEY, '0.4.2');
		const news = createWhatsNew('0.4.3');
		expect(get(news)).toEqual({ viewed: true, hidden: false, open: false });
		expect(news.hasSlides).toBe(true);
		expect(createWhatsNew('1.0.0').hasSlides).toBe(false);
	});

	it('markViewed and setHidden store the version, setHidden(false) an empty text', () => {
		const news = createWhatsNew('0.4.3');
		news.markViewed();
		news.setHidden(true);
		expect([store.get(VIEWED_KEY), store.get(HIDDEN_KEY), get(news).viewed, get(news).hidden]).toEqual(['0.4.3', '0.4.3', true, true]);
		news.setHidden(false);
		expect([store.get(HIDDEN_KEY), get(news).hidden]).toEqual(['', false]);
		expect(get(createWhatsNew('0.4.4')).hidden).toBe(false);
	});

	it('with failing storage: never viewed, not hidden, writes ignored', () => {
		failing = true;
		const news = createWhatsNew('0.4.3');
		expect(get(news)).toEqual({ viewed: false, hidden: false, open: false });
		news.setHidden(true);
		expect(get(news).hidden).toBe(true);
		expect(store.size).toBe(0);
	});
});

describe('support prompt', () => {
	it.each([
		['fresh install', {}, false, '0.4.3'],
		['after an update', { [SUPPORT_VERSION_KEY]: '0.4.2' }, true, '0.4.2'],
		['already answered', { [SUPPORT_VERSION_KEY]: '0.4.3' }, false, '0.4.3'],
		['never', { [SUPPORT_VERSION_KEY]: '0.4.2', [SUPPORT_NEVER_KEY]: '1' }, false, '0.4.2']
	])('%s', (_name, stored, ask, after) => {
		for (const [k, v] of Object.entries(stored)) store.set(k, v);
		expect(shouldAskSupport('0.4.3')).toBe(ask);
		expect(store.get(SUPPORT_VERSION_KEY)).toBe(after);
	});

	it('with failing storage is never asked', () => {
		failing = true;
		expect(shouldAskSupport('0.4.3')).toBe(false);
		expect(shouldAskSupport('0.4.3')).toBe(false);
	});

	it('answers store the version; never also stores "1"', () => {
		store.set(SUPPORT_VERSION_KEY, '0.4.2');
		markSupportAnswered('0.4.3');
		expect(shouldAskSupport('0.4.3')).toBe(false);
		store.set(SUPPORT_VERSION_KEY, '0.4.2');
		neverAskSupport('0.4.3');
		expect([store.get(SUPPORT_NEVER_KEY), store.get(SUPPORT_VERSION_KEY)]).toEqual(['1', '0.4.3']);
	});

	it.each([
		['en', 'https://kalvestra.example/en/support'],
		['de', 'https://kalvestra.example/de/support'],
		['fr', 'https://kalvestra.example/support'],
		['nl', 'https://kalvestra.example/support']
	])('link in %s', (lang, url) => {
		expect(supportUrl('https://kalvestra.example/', lang)).toBe(url);
		expect(supportUrl('', lang)).toBe('');
	});
});

describe('bubble placement', () => {
	const term = (left: number, top: number) => ({ left, top, width: 40, height: 20 });
	it.each([
		['middle', term(500, 100), { left: 370, top: 126, above: false }],
		['left edge', term(0, 100), { left: 8, top: 126, above: false }],
		['right edge', term(980, 100), { left: 692, top: 126, above: false }],
		['bottom edge', term(500, 700), { left: 370, bottom: 106, above: true }],
		['199 px below', term(500, 581), { left: 370, bottom: 225, above: true }],
		['200 px below', term(500, 580), { left: 370, top: 606, above: false }]
	])('%s', (_name, rect, placement) => {
		expect(bubblePlacement(rect, 1000, 800)).toEqual(placement);
	});
});
