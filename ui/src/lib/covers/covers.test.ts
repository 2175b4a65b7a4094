import { afterEach, describe, expect, it, vi } from 'vitest';
import { deferred, installFakePage, settle, type Answer } from '$lib/testing/fake-page';

async function load(commands: Record<string, Answer> = {}) {
	const page = installFakePage({ commands });
	vi.resetModules();
	const url = await import('./url');
	const thumbnails = await import('./thumbnails');
	const blur = await import('./blur');
	const asked = (name: string) => page.calls.filter((c) => c.name === name).map((c) => c.args.path);
	return { page, asked, ...url, ...thumbnails, ...blur };
}

const asset = (path: string) => `asset://localhost/${encodeURIComponent(path).replaceAll('%2F', '/')}`;

afterEach(() => vi.restoreAllMocks());

describe('coverUrl', () => {
	const cases: { name: string; path: string | null; size?: '1x' | '2x' | 'full'; url: string | null; asks?: string }[] = [
		{ name: 'nothing for no path', path: null, url: null },
		{ name: 'nothing for an empty path', path: '', size: '2x', url: null },
		{ name: 'full size is the file itself', path: '/d/covers/albums/full/a b.jpg', url: asset('/d/covers/albums/full/a b.jpg') },
		{ name: 'a path without "full" at 2x goes as it is', path: '/m/Album/cover.jpg', size: '2x', url: asset('/m/Album/cover.jpg'), asks: '/m/Album/cover.jpg' },
		{ name: 'backslashes around "full" become /2x/', path: 'C:\\covers\\albums\\full\\x.jpg', size: '2x', url: asset('C:\\covers\\albums/2x/x.jpg'), asks: 'C:\\covers\\albums/2x/x.jpg' },
		{ name: 'only the first "full" folder', path: '/c/full/full/x.jpg', size: '1x', url: asset('/c/1x/full/x.jpg'), asks: '/c/1x/full/x.jpg' },
		{ name: 'http stays', path: 'https://example.org/full/x.jpg', size: '2x', url: 'https://example.org/2x/x.jpg' },
		{ name: 'data stays', path: 'data:image/png;base64,AAAA', size: '1x', url: 'data:image/png;base64,AAAA' },
		{ name: 'blob stays', path: 'blob:abc', size: 'full', url: 'blob:abc' },
		{ name: 'our own pictures stay', path: '/images/no-cd.png', size: '2x', url: '/images/no-cd.png' }
	];
	for (const c of cases) {
		it(c.name, async () => {
			const { coverUrl, asked } = await load({ resolve_cover_thumbnail: (a) => a.path });
			expect(await coverUrl(c.path, c.size)).toBe(c.url);
			expect(asked('resolve_cover_thumbnail')).toEqual(c.asks ? [c.asks] : []);
		});
	}

	it('turns every %2F of the file URL back into /', async () => {
		const { coverFileUrl } = await load();
		expect(coverFileUrl('/a/b c/d#.jpg')).toBe('asset://localhost/%2Fa%2Fb%20c%2Fd%23.jpg'.replaceAll('%2F', '/'));
		expect(coverFileUrl('/a/b/c.jpg')).not.toContain('%2F');
	});
});

describe('thumbnail lookup', () => {
	it('keeps an answer naming the variant, and forgets one naming another file', async () => {
		const made = new Set<string>();
		const { thumbnailUrl, thumbnailCacheKeys, asked } = await load({
			resolve_cover_thumbnail: (a) => (made.has(a.path as string) ? a.path : '/c/full/a.jpg')
		});
		expect(await thumbnailUrl('/c/2x/a.jpg', '/c/full/a.jpg')).toBe(asset('/c/full/a.jpg'));
		expect(thumbnailCacheKeys()).toEqual([]);
		made.add('/c/2x/a.jpg');
		expect(await thumbnailUrl('/c/2x/a.jpg', '/c/full/a.jpg')).toBe(asset('/c/2x/a.jpg'));
		expect(await thumbnailUrl('/c/2x/a.jpg', '/c/full/a.jpg')).toBe(asset('/c/2x/a.jpg'));
		expect(asked('resolve_cover_thumbnail')).toEqual(['/c/2x/a.jpg', '/c/2x/a.jpg']);
		expect(thumbnailCacheKeys()).toEqual(['/c/2x/a.jpg']);
	});

	it('gives the fallback URL on failure and asks again next time', async () => {
		const { thumbnailUrl, thumbnailCacheKeys, asked } = await load({
			resolve_cover_thumbnail: () => {
				throw 'Impossible de générer la miniature pour: /c/1x/a.jpg';
			}
		});
		expect(await thumbnailUrl('/c/1x/a.jpg', '/c/full/a.jpg')).toBe(asset('/c/full/a.jpg'));
		expect(thumbnailCacheKeys()).toEqual([]);
		await thumbnailUrl('/c/1x/a.jpg', '/c/full/a.jpg');
		expect(asked('resolve_cover_thumbnail')).toHaveLength(2);
	});

	it('drops the least recently used entry at the 2,001st request', async () => {
		const { thumbnailUrl, thumbnailCacheKeys, THUMBNAIL_CACHE_LIMIT, asked } = await load({
			resolve_cover_thumbnail: (a) => a.path
		});
		expect(THUMBNAIL_CACHE_LIMIT).toBe(2000);
		for (let i = 0; i < 2000; i++) await thumbnailUrl(`/c/1x/${i}.jpg`, `/c/full/${i}.jpg`);
		await thumbnailUrl('/c/1x/0.jpg', '/c/full/0.jpg'); // now the most recent
		expect(asked('resolve_cover_thumbnail')).toHaveLength(2000);
		await thumbnailUrl('/c/1x/new.jpg', '/c/full/new.jpg');
		const keys = thumbnailCacheKeys();
		expect(keys).toHaveLength(2000);
		expect(keys).not.toContain('/c/1x/1.jpg');
		expect(keys.slice(-2)).toEqual(['/c/1x/0.jpg', '/c/1x/new.jpg']);
		await thumbnailUrl('/c/1x/1.jpg', '/c/full/1.jpg');
		expect(asked('resolve_cover_thumbnail').filter((p) => p === '/c/1x/1.jpg')).toHaveLength(2);
	});

	it('shares one call between concurrent requests', async () => {
		const answer = deferred<string>();
		const { thumbnailUrl, asked } = await load({ resolve_cover_thumbnail: () => answer.promise });
		const both = Promise.all([thumbnailUrl('/c/2x/a.jpg', '/c/full/a.jpg'), thumbnailUrl('/c/2x/a.jpg', '/c/full/a.jpg')]);
		await settle();
		answer.resolve('/c/2x/a.jpg');
		expect(await both).toEqual([asset('/c/2x/a.jpg'), asset('/c/2x/a.jpg')]);
		expect(asked('resolve_cover_thumbnail')).toEqual(['/c/2x/a.jpg']);
	});
});

describe('notification icon', () => {
	const cases: { cover: string | null; icon: string | null; asks?: string }[] = [
		{ cover: '/d/covers/albums/full/a.jpg', icon: '/d/covers/albums/2x/a.jpg', asks: '/d/covers/albums/2x/a.jpg' },
		{ cover: 'C:\\covers\\full\\a.jpg', icon: 'C:\\covers/2x/a.jpg', asks: 'C:\\covers/2x/a.jpg' },
		{ cover: null, icon: null },
		{ cover: '/images/no-cd.png', icon: null },
		{ cover: 'https://x/full/a.jpg', icon: null },
		{ cover: 'data:image/png;base64,AA', icon: null },
		{ cover: '/fails/full/a.jpg', icon: null, asks: '/fails/2x/a.jpg' }
	];
	for (const c of cases) {
		it(`${c.cover} → ${c.icon}`, async () => {
			const { notificationIcon, asked } = await load({
				resolve_cover_thumbnail: (a) => {
					if (String(a.path).startsWith('/fails')) throw 'non';
					return a.path;
				}
			});
			expect(await notificationIcon(c.cover)).toBe(c.icon);
			expect(asked('resolve_cover_thumbnail')).toEqual(c.asks ? [c.asks] : []);
		});
	}
});

describe('blurred covers', () => {
	it('asks with the saturation and blur, and gives nothing for web or own pictures', async () => {
		const { blurredCoverUrl, page } = await load({ resolve_blurred_cover: () => '/d/covers/flou/k.jpg' });
		expect(await blurredCoverUrl('/c/full/a.jpg', 1.4, 6)).toBe(asset('/d/covers/flou/k.jpg'));
		for (const p of ['', null, 'http://x/a.jpg', 'data:x', 'blob:x', '/images/no-cd.png']) expect(await blurredCoverUrl(p)).toBeNull();
		expect(page.calls).toEqual([{ name: 'resolve_blurred_cover', args: { path: '/c/full/a.jpg', saturation: 1.4, flou: 6 } }]);
	});

	it('holds 500 entries, the oldest inserted out first, reads not reordering', async () => {
		const { blurredCoverUrl, blurCacheKeys, BLUR_CACHE_LIMIT, page } = await load({ resolve_blurred_cover: (a) => `/flou/${a.path}` });
		expect(BLUR_CACHE_LIMIT).toBe(500);
		for (let i = 0; i < 500; i++) await blurredCoverUrl(`/c/${i}.jpg`);
		await blurredCoverUrl('/c/0.jpg');
		expect(page.calls).toHaveLength(500);
		await blurredCoverUrl('/c/new.jpg', 1, 4);
		const keys = blurCacheKeys();
		expect(keys).toHaveLength(500);
		expect(keys[0]).toBe('/c/1.jpg|1|4');
		expect(keys.at(-1)).toBe('/c/new.jpg|1|4');
	});

	it('forgets a failure, so the next request retries', async () => {
		let fail = true;
		const { blurredCoverUrl, blurCacheKeys } = await load({
			resolve_blurred_cover: () => {
				if (fail) throw 'pochette floue : non';
				return '/flou/a.jpg';
			}
		});
		expect(await blurredCoverUrl('/c/a.jpg')).toBeNull();
		expect(blurCacheKeys()).toEqual([]);
		fail = false;
		expect(await blurredCoverUrl('/c/a.jpg')).toBe(asset('/flou/a.jpg'));
	});
});
