import { get } from 'svelte/store';
import { describe, expect, it, vi } from 'vitest';
import { installFakePage, settle } from '$lib/testing/fake-page';

async function load() {
	const page = installFakePage();
	vi.resetModules();
	const mod = await import('./artist-images');
	await mod.artistImageReadyStore.init();
	return { page, ...mod };
}

describe('artistImageReadyStore', () => {
	it('keeps the newest portrait per artist and ignores incomplete payloads', async () => {
		const { page, artistImageReadyStore } = await load();
		page.emit('artist-image-ready', { artist_id: 'a', image_url: '/p/a1.jpg' });
		page.emit('artist-image-ready', { artist_id: 'b', image_url: '/p/b.jpg' });
		page.emit('artist-image-ready', { artist_id: 'a', image_url: '/p/a2.jpg' });
		page.emit('artist-image-ready', { artist_id: 'c', image_url: '' });
		page.emit('artist-image-ready', null);
		await settle();
		expect([...get(artistImageReadyStore)]).toEqual([
			['a', '/p/a2.jpg'],
			['b', '/p/b.jpg']
		]);
	});

	it('listens once, and no more after destroy', async () => {
		const { page, artistImageReadyStore } = await load();
		await artistImageReadyStore.init();
		expect(page.listeners.get('artist-image-ready')?.size).toBe(1);
		artistImageReadyStore.destroy();
		page.emit('artist-image-ready', { artist_id: 'a', image_url: '/p/a.jpg' });
		expect(get(artistImageReadyStore).size).toBe(0);
	});

	it('shows the fetched portrait first, else the thumbnail', async () => {
		const { portraitOf } = await load();
		const images = new Map([['a', '/new.jpg']]);
		const cases: [{ id: string; thumbnail_path?: string | null } | null, string | null][] = [
			[{ id: 'a', thumbnail_path: '/old.jpg' }, '/new.jpg'],
			[{ id: 'b', thumbnail_path: '/old.jpg' }, '/old.jpg'],
			[{ id: 'b', thumbnail_path: '' }, null],
			[{ id: 'b' }, null],
			[null, null]
		];
		for (const [artist, want] of cases) expect(portraitOf(images, artist), JSON.stringify(artist)).toBe(want);
	});
});
