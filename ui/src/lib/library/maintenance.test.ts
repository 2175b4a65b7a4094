import { get } from 'svelte/store';
import { describe, expect, it, vi } from 'vitest';
import { installFakePage, type Answer } from '$lib/testing/fake-page';

async function load(commands: Record<string, Answer> = {}) {
	const page = installFakePage({ commands: { get_all_settings: () => ({ language: 'fr' }), ...commands } });
	vi.resetModules();
	const { settingsStore } = await import('$lib/stores/settings');
	await settingsStore.init();
	const { toasts } = await import('$lib/stores/toasts');
	const maintenance = await import('./maintenance');
	return { page, ...maintenance, toasts: () => get(toasts) };
}

describe('maintenance', () => {
	it('sums the covers of each library and stops at the first cancelled answer', async () => {
		const answers: Record<number, unknown> = { 1: { found: 4, errors: 1, cancelled: false }, 2: { found: 2, errors: 0, cancelled: true }, 3: { found: 9, errors: 0 } };
		const { fetchAllCovers, page, toasts } = await load({ fetch_all_album_covers: (a) => answers[a.libraryId as number] });
		await fetchAllCovers([1, 2, 3]);
		expect(page.calls.filter((c) => c.name === 'fetch_all_album_covers').map((c) => c.args)).toEqual([{ libraryId: 1 }, { libraryId: 2 }]);
		expect(toasts().at(-1)).toMatchObject({ type: 'info', title: 'Récupérer les pochettes' });
		expect(toasts().at(-1)?.message).toMatch(/^Récupération arrêtée\s: 6 trouvées · 1 à réessayer plus tard$/);
	});
	it('portraits: force passed, success and errors; a running fetch is a notice', async () => {
		let answer: unknown = { found: 3, errors: 0, cancelled: false };
		const { fetchPortraits, page, toasts } = await load({ fetch_all_artist_images: () => (typeof answer === 'string' ? Promise.reject(answer) : answer) });
		await fetchPortraits(true);
		expect(page.calls.find((c) => c.name === 'fetch_all_artist_images')?.args).toEqual({ force: true });
		expect(toasts().at(-1)).toMatchObject({ type: 'success', title: "Images d'artistes", message: '3 images récupérées' });
		answer = 'deja_en_cours';
		await fetchPortraits(false);
		expect(toasts().at(-1)).toMatchObject({ type: 'info', message: 'Une récupération est déjà en cours' });
	});
	it('clean-up and repair messages', async () => {
		const { cleanMessage, repairMessage } = await load();
		const tr = (key: string, v?: Record<string, string | number>) => (v ? `${key} ${JSON.stringify(v)}` : key);
		expect(cleanMessage({ supprimes: 0, alleges: 0, liberes: 0 }, tr, 'fr')).toBe('settings.clean_images_none');
		expect(cleanMessage(null, tr, 'fr')).toBe('settings.clean_images_none');
		expect(cleanMessage({ supprimes: 0, alleges: 2, liberes: 2048 }, tr, 'en')).toBe('settings.clean_images_done {"n":"0","m":"2","size":"2.0 KB"}');
		expect(repairMessage({ links_created: 0, tracks_multi: 5, artists_created: 0, main_artist_fixed: 0 }, tr, 'fr')).toBe('settings.repair_links_none');
		expect(repairMessage({ links_created: 3, tracks_multi: 2, artists_created: 1, main_artist_fixed: 0 }, tr, 'fr')).toBe(
			'settings.repair_links_done {"links":"3","multi":"2","artists":"1","fixed":"0"}'
		);
		expect(repairMessage({ links_created: 0, main_artist_fixed: 1 }, tr, 'fr')).toMatch(/^settings.repair_links_done/);
	});
	it('toasts the real French texts', async () => {
		const { cleanImageCache, repairArtistLinks, toasts } = await load({
			clean_image_cache: () => ({ supprimes: 0, alleges: 0, liberes: 0 }),
			repair_artist_links: () => ({ links_created: 0, tracks_multi: 0, artists_created: 0, main_artist_fixed: 0 })
		});
		await cleanImageCache();
		await repairArtistLinks();
		expect(toasts().map((t) => [t.type, t.title, t.message])).toEqual([
			['success', 'Nettoyer le cache des images', 'Rien à nettoyer'],
			['success', "Liaisons d'artistes", 'Tout était déjà en place, rien à reprendre']
		]);
	});
});
