import { get } from 'svelte/store';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakePage, type FakePage } from '$lib/testing/fake-page';

async function load(page: FakePage) {
	vi.resetModules();
	const apply = await import('./apply');
	const { effetsLegers } = await import('$lib/stores/appearance');
	return { ...apply, effetsLegers, page };
}

describe('theme', () => {
	let page: FakePage;
	beforeEach(() => {
		page = installFakePage({ systemDark: false });
	});

	it('"auto" follows the system until another mode is chosen', async () => {
		const { applyTheme } = await load(page);
		applyTheme('auto');
		expect(page.root.classes.has('dark')).toBe(false);
		page.setSystemDark(true);
		expect(page.root.classes.has('dark')).toBe(true);
		applyTheme('light');
		expect(page.root.classes.has('dark')).toBe(false);
		page.setSystemDark(false);
		page.setSystemDark(true);
		expect(page.root.classes.has('dark')).toBe(false);
		expect(page.storage.get('kalvestra:theme')).toBe('light');
	});

	const modes: [string | undefined, boolean, boolean, string][] = [
		// mode, system dark, dark class, mirror
		['dark', false, true, 'dark'],
		['light', true, false, 'light'],
		['auto', true, true, 'auto'],
		[undefined, true, true, 'auto'],
		['', false, false, 'auto'],
		['sepia', true, false, 'sepia']
	];
	for (const [mode, system, dark, mirror] of modes) {
		it(`${JSON.stringify(mode)} with a ${system ? 'dark' : 'light'} system`, async () => {
			page = installFakePage({ systemDark: system });
			const { applyTheme } = await load(page);
			applyTheme(mode);
			expect(page.root.classes.has('dark')).toBe(dark);
			expect(page.storage.get('kalvestra:theme')).toBe(mirror);
		});
	}

	it('contrast sets or removes the attribute and its mirror', async () => {
		const { applyContrast } = await load(page);
		applyContrast('high');
		expect(page.root.getAttribute('data-contrast')).toBe('high');
		expect(page.storage.get('kalvestra:contrast')).toBe('high');
		applyContrast(undefined);
		expect(page.root.getAttribute('data-contrast')).toBeNull();
		expect(page.storage.get('kalvestra:contrast')).toBe('normal');
	});

	it('favourites hide with "off" and show again', async () => {
		const { applyFavorites } = await load(page);
		applyFavorites(false);
		expect(page.root.getAttribute('data-favoris')).toBe('off');
		applyFavorites(true);
		expect(page.root.getAttribute('data-favoris')).toBeNull();
	});

	it('storage that cannot be written changes nothing else', async () => {
		page = installFakePage({ storageThrows: true });
		const { applyTheme, applyContrast } = await load(page);
		expect(() => applyTheme('dark')).not.toThrow();
		expect(() => applyContrast('high')).not.toThrow();
		expect(page.root.classes.has('dark')).toBe(true);
		expect(page.root.getAttribute('data-contrast')).toBe('high');
	});
});

describe('reduced effects', () => {
	const cases: { value: string; weak: boolean | 'fails'; light: boolean; asks: boolean }[] = [
		{ value: 'light', weak: false, light: true, asks: false },
		{ value: 'full', weak: true, light: false, asks: false },
		{ value: 'auto', weak: true, light: true, asks: true },
		{ value: 'auto', weak: false, light: false, asks: true },
		{ value: 'auto', weak: 'fails', light: false, asks: true },
		{ value: 'bogus', weak: true, light: true, asks: true }
	];
	for (const c of cases) {
		it(`${c.value} on a ${c.weak === 'fails' ? 'silent' : c.weak ? 'weak' : 'strong'} machine`, async () => {
			const page = installFakePage({
				commands:
					c.weak === 'fails'
						? {}
						: { get_light_effects_auto: () => ({ light: c.weak, reason: c.weak ? '2 CPU cores' : null }) }
			});
			const { applyLightEffects, effetsLegers } = await load(page);
			await applyLightEffects(c.value);
			expect(page.root.getAttribute('data-effets')).toBe(c.light ? 'legers' : null);
			expect(page.storage.get('kalvestra:effects')).toBe(c.light ? 'light' : 'full');
			expect(get(effetsLegers)).toBe(c.light);
			expect(page.names().includes('get_light_effects_auto')).toBe(c.asks);
		});
	}

	it('asks the backend once per window', async () => {
		const page = installFakePage({ commands: { get_light_effects_auto: () => ({ light: true, reason: 'x' }) } });
		const { applyLightEffects } = await load(page);
		await applyLightEffects('auto');
		await applyLightEffects('auto');
		expect(page.names()).toEqual(['get_light_effects_auto']);
	});
});

describe('accent', () => {
	it('sets the twelve shades, the attribute and the mirror for a custom colour', async () => {
		const page = installFakePage();
		const { applyAccent } = await load(page);
		applyAccent('#3B82F6');
		expect(page.root.props.size).toBe(12);
		expect(page.root.props.get('--acc-500')).toBe('#3b82f6');
		expect(page.root.props.get('--acc-600')).toBe('#2b68cc');
		expect(page.root.getAttribute('data-accent')).toBe('');
		expect(JSON.parse(page.storage.get('kalvestra:accent')!)).toEqual(Object.fromEntries(page.root.props));
	});

	for (const value of ['#22C55E', '#fff', '', 'vert']) {
		it(`clears everything for ${JSON.stringify(value)}`, async () => {
			const page = installFakePage();
			const { applyAccent } = await load(page);
			applyAccent('#ec4899');
			applyAccent(value);
			expect(page.root.props.size).toBe(0);
			expect(page.root.getAttribute('data-accent')).toBeNull();
			expect(page.storage.has('kalvestra:accent')).toBe(false);
		});
	}
});
