import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';

// The theme script lives inline in app.html; run that exact text against a fake page.
const appHtml = readFileSync(new URL('../../app.html', import.meta.url), 'utf8');
const scripts = [...appHtml.matchAll(/<script[^>]*>([\s\S]*?)<\/script>/g)].map((m) => m[1]);
const themeScript = scripts[0];

interface Outcome {
	dark: boolean;
	attrs: Record<string, string>;
	style: Record<string, string>;
}

function runThemeScript(storage: Record<string, string> | 'throws', prefersDark: boolean): Outcome {
	const classes = new Set<string>();
	const attrs: Record<string, string> = {};
	const style: Record<string, string> = {};
	const root = {
		classList: { add: (c: string) => classes.add(c) },
		setAttribute: (k: string, v: string) => (attrs[k] = v),
		style: { setProperty: (k: string, v: string) => (style[k] = String(v)) }
	};
	const win = {
		get localStorage() {
			if (storage === 'throws') throw new Error('storage unavailable');
			return { getItem: (k: string) => (k in storage ? storage[k] : null) };
		},
		matchMedia: (q: string) => ({ matches: prefersDark && q === '(prefers-color-scheme: dark)' })
	};
	new Function('window', 'document', themeScript)(win, { documentElement: root });
	return { dark: classes.has('dark'), attrs, style };
}

const cases: { name: string; storage: Record<string, string> | 'throws'; prefersDark: boolean; want: Outcome }[] = [
	{ name: 'empty storage, light system', storage: {}, prefersDark: false, want: { dark: false, attrs: {}, style: {} } },
	{ name: 'empty storage, dark system', storage: {}, prefersDark: true, want: { dark: true, attrs: {}, style: {} } },
	{ name: 'empty mode means auto', storage: { 'kalvestra:theme': '' }, prefersDark: true, want: { dark: true, attrs: {}, style: {} } },
	{ name: 'auto, light system', storage: { 'kalvestra:theme': 'auto' }, prefersDark: false, want: { dark: false, attrs: {}, style: {} } },
	{ name: 'light wins over dark system', storage: { 'kalvestra:theme': 'light' }, prefersDark: true, want: { dark: false, attrs: {}, style: {} } },
	{ name: 'dark wins over light system', storage: { 'kalvestra:theme': 'dark' }, prefersDark: false, want: { dark: true, attrs: {}, style: {} } },
	{ name: 'unknown mode changes nothing', storage: { 'kalvestra:theme': 'sepia' }, prefersDark: true, want: { dark: false, attrs: {}, style: {} } },
	{ name: 'high contrast', storage: { 'kalvestra:contrast': 'high' }, prefersDark: false, want: { dark: false, attrs: { 'data-contrast': 'high' }, style: {} } },
	{ name: 'low contrast sets nothing', storage: { 'kalvestra:contrast': 'low' }, prefersDark: false, want: { dark: false, attrs: {}, style: {} } },
	{ name: 'light effects', storage: { 'kalvestra:effects': 'light' }, prefersDark: false, want: { dark: false, attrs: { 'data-effets': 'legers' }, style: {} } },
	{ name: 'full effects set nothing', storage: { 'kalvestra:effects': 'full' }, prefersDark: false, want: { dark: false, attrs: {}, style: {} } },
	{
		name: 'accent sets custom properties',
		storage: { 'kalvestra:accent': '{"--acc-600":"#2563eb","--acc-400":"#60a5fa"}' },
		prefersDark: false,
		want: { dark: false, attrs: { 'data-accent': '' }, style: { '--acc-600': '#2563eb', '--acc-400': '#60a5fa' } }
	},
	{ name: 'accent "null" sets nothing', storage: { 'kalvestra:accent': 'null' }, prefersDark: false, want: { dark: false, attrs: {}, style: {} } },
	{
		name: 'malformed accent keeps what was applied',
		storage: { 'kalvestra:theme': 'dark', 'kalvestra:contrast': 'high', 'kalvestra:effects': 'light', 'kalvestra:accent': '{oops' },
		prefersDark: false,
		want: { dark: true, attrs: { 'data-contrast': 'high', 'data-effets': 'legers' }, style: {} }
	},
	{ name: 'unavailable storage is silent', storage: 'throws', prefersDark: true, want: { dark: false, attrs: {}, style: {} } }
];

describe('start page theme script', () => {
	it('is the first inline script and carries the nonce placeholder', () => {
		expect(appHtml).toMatch(/<script nonce="__KV_NONCE__">\s*\(function \(\) \{/);
		expect(themeScript).toContain('kalvestra:theme');
	});

	for (const c of cases) {
		it(c.name, () => {
			expect(runThemeScript(c.storage, c.prefersDark)).toEqual(c.want);
		});
	}
});
