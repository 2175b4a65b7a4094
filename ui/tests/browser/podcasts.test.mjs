// The podcast pages in Debian's chromium with a fake shell: the disabled state, the chart by
// genre and country, search and pasted feeds, the card menus and the quick preview, and the
// description cleaner against hostile feed HTML, checked against DOMPurify with the same list.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { describe, it } from 'node:test';
import { firstStartFixtures, useHarness, waitInPage } from './harness.mjs';

const harness = useHarness();
const require = createRequire(import.meta.url);

const show = (id, extra = {}) => ({
	id,
	feed_url: `https://feeds.example.org/${id}`,
	title: `Émission ${id}`,
	author: `Auteur ${id}`,
	description: '',
	image_url: null,
	cover_path: null,
	link: null,
	auto_download: false,
	pinned: false,
	episode_count: 3,
	new_count: 0,
	latest_at: '2026-12-01 08:00:00',
	created_at: '2026-01-01 08:00:00',
	...extra
});
const chartOf = (n, prefix) =>
	Array.from({ length: n }, (_, i) => ({
		title: `${prefix} ${i + 1}`,
		author: `Auteur ${i + 1}`,
		feed_url: `https://chart.example/${prefix}/${i + 1}`,
		image_url: null,
		genre: 'News',
		episode_count: 10,
		released_at: '2026-12-01 08:00:00',
		source: 'apple'
	}));
const previewOf = (title) => ({ title, image_url: null, episode_count: 2, description: `<p>${title}</p>`, link: 'https://show.example', episodes: [{ title: `${title} – 1`, summary: 'un', published_at: '2026-12-20 08:00:00', duration: 1800 }] });

/** A podcast page in French with podcasts on (unless `on` is false). */
async function podcastsPage({ path = '/podcasts', on = true, fixtures = {}, wait = '[data-podcasts-page]' } = {}) {
	const opened = await harness.open({
		fixtures: firstStartFixtures({
			get_all_settings: { value: { language: 'fr', podcasts: on ? 'true' : 'false' } },
			get_podcasts: { value: [] },
			get_podcast_latest: { value: [] },
			podcast_top: { value: chartOf(15, 'Top') },
			...fixtures
		})
	});
	await opened.page.goto(harness.url + path);
	await opened.page.waitForSelector(wait);
	return opened;
}

const named = async (opened, name) => (await opened.callLog()).filter((e) => e.name === name);
const lastToast = (page) => waitInPage(page, () => document.querySelector('[data-toast]')).then(() => page.evaluate(() => [...document.querySelectorAll('[data-toast]')].at(-1).textContent));

describe('podcast pages, switched off', () => {
	for (const path of ['/podcasts', '/podcasts/subscriptions']) {
		it(`${path} shows the message and the link and fetches nothing`, async () => {
			const opened = await podcastsPage({ path, on: false, wait: '[data-online-disabled]' });
			const { page } = opened;
			assert.equal(await page.textContent('[data-online-disabled-message]'), 'Les podcasts sont désactivés.');
			assert.equal(await page.textContent('[data-online-disabled-link]'), 'Les activer dans les réglages');
			assert.equal(await page.getAttribute('[data-online-disabled-link]', 'href'), '/settings/online');
			assert.deepEqual((await opened.callLog()).filter((e) => /podcast/.test(e.name)).map((e) => e.name), []);
		});
	}
});

describe('podcasts home page', () => {
	it('shows only the chart of the last genre chosen, offers 25 more of 40, none of 15, and the country writes its setting', async () => {
		const opened = await podcastsPage({
			fixtures: {
				podcast_top: {
					by: 'genre',
					answers: { null: { value: chartOf(15, 'Top') }, 1489: { held: true, value: chartOf(3, 'News') }, 1324: { value: chartOf(40, 'Société') } }
				}
			}
		});
		const { page } = opened;
		await page.waitForSelector('[data-chart-grid]');
		assert.equal(await page.$('[data-chart-more]'), null);
		assert.equal(await page.locator('[data-chart-grid] [data-directory-card]').count(), 15);
		await page.click('[data-genre="news"]');
		await page.click('[data-genre="society"]');
		await waitInPage(page, () => document.querySelectorAll('[data-chart-grid] [data-directory-card]').length === 15);
		assert.equal((await page.textContent('[data-chart-more]')).trim(), 'Afficher 25 de plus');
		await page.evaluate(() => window.__kvFake.release('podcast_top'));
		await waitInPage(page, () => window.__kvFake.log.filter((e) => e.name === 'podcast_top').every((e) => e.outcome === 'ok'));
		assert.equal(await page.textContent('[data-directory-card] [data-card-title]'), 'Société 1');
		assert.equal(await page.getAttribute('[data-genre="society"]', 'aria-pressed'), 'true');
		await page.click('[data-chart-more]');
		await waitInPage(page, () => document.querySelectorAll('[data-chart-grid] [data-directory-card]').length === 40);
		assert.equal(await page.textContent('[data-chart-grid] [data-directory-card]:last-child [data-rank]'), '40');

		await page.click('[data-country-menu]');
		assert.equal((await page.textContent('[data-country=""]')).trim(), 'Automatique (France)');
		await page.click('[data-country="BE"]');
		await waitInPage(page, () => window.__kvFake.log.some((e) => e.name === 'podcast_top' && e.args.country === 'BE'));
		const writes = (await named(opened, 'set_setting')).filter((e) => e.args.key === 'podcast_country');
		assert.deepEqual(writes.map((e) => e.args.value), ['BE']);
		await waitInPage(page, () => document.querySelector('[data-chart-hint]').textContent.endsWith('Belgique'));
	});

	it('a failed search says "Recherche impossible"; a pasted feed without scheme is followed and opened', async () => {
		const opened = await podcastsPage({
			fixtures: { podcast_search: { error: 'annuaire injoignable' }, podcast_subscribe: { held: true, value: show(42, { title: 'Le flux' }) } }
		});
		const { page } = opened;
		await page.fill('[data-search-input]', 'le monde');
		assert.equal((await page.textContent('[data-search-submit]')).trim(), 'Rechercher');
		await page.press('[data-search-input]', 'Enter');
		assert.match(await lastToast(page), /Recherche impossible.*annuaire injoignable/);
		assert.equal((await named(opened, 'podcast_search'))[0].args.country, 'FR');

		await page.fill('[data-search-input]', 'feeds.example.org/rss');
		assert.equal((await page.textContent('[data-search-submit]')).trim(), 'Ajouter ce flux');
		assert.equal(await page.getAttribute('[data-online-search]', 'data-kind'), 'address');
		await page.click('[data-search-submit]');
		await page.waitForSelector('[data-search-spinner]');
		await page.press('[data-search-input]', 'Enter');
		await page.evaluate(() => window.__kvFake.release('podcast_subscribe'));
		await page.waitForURL(/\/podcasts\/42$/);
		const subscribes = await named(opened, 'podcast_subscribe');
		assert.deepEqual(subscribes.map((e) => e.args), [{ profilId: 1, url: 'feeds.example.org/rss' }]);
		await waitInPage(page, () => [...document.querySelectorAll('[data-sidebar-row]')].some((r) => r.textContent.includes('1 abonnement')));
	});

	it('asks before unsubscribing, puts the star back when it fails, and drops a late preview', async () => {
		const opened = await podcastsPage({
			fixtures: {
				get_podcasts: { value: [show(1), show(2)] },
				podcast_unsubscribe: { value: null },
				set_podcast_pinned: { error: 'base verrouillée' },
				podcast_preview: { by: 'url', answers: { 'https://feeds.example.org/1': { held: true, value: previewOf('Ancien') }, 'https://feeds.example.org/2': { value: previewOf('Récent') } } }
			}
		});
		const { page } = opened;
		await page.waitForSelector('[data-subscription-card="1"]');
		await page.click('[data-subscription-card="1"] [data-card-star]', { force: true });
		assert.match(await lastToast(page), /base verrouillée/);
		await waitInPage(page, () => document.querySelector('[data-subscription-card="1"] [data-card-star]').getAttribute('aria-pressed') === 'false');

		// The preview of show 1 answers after the one of show 2, opened after it: show 2's stays.
		await page.click('[data-subscription-card="1"]', { button: 'right' });
		await page.click('[data-menu-preview]');
		await page.waitForSelector('[data-quick-preview="https://feeds.example.org/1"] [data-preview-placeholder]');
		assert.equal(await page.locator('[data-preview-placeholder]').count(), 6);
		await page.click('[data-preview-close]');
		await waitInPage(page, () => !document.querySelector('[data-quick-preview]'));
		await page.click('[data-subscription-card="2"]', { button: 'right' });
		await page.click('[data-menu-preview]');
		await page.waitForSelector('[data-quick-preview="https://feeds.example.org/2"] [data-preview-episodes="ready"]');
		await page.evaluate(() => window.__kvFake.release('podcast_preview'));
		await waitInPage(page, () => window.__kvFake.log.filter((e) => e.name === 'podcast_preview').every((e) => e.outcome === 'ok'));
		assert.equal(await page.textContent('[data-preview-episode-title]'), 'Récent – 1');
		assert.equal(await page.textContent('[data-quick-preview] [data-description-body]'), 'Récent');
		assert.equal(await page.$('[data-preview-following]') !== null, true);
		await page.click('[data-preview-close]');
		await waitInPage(page, () => !document.querySelector('[data-quick-preview]'));

		await page.click('[data-subscription-card="2"]', { button: 'right' });
		await page.click('[data-menu-unsubscribe]');
		assert.equal((await page.textContent('[data-menu-unsubscribe]')).trim(), 'Oui, se désabonner');
		assert.equal((await named(opened, 'podcast_unsubscribe')).length, 0);
		await page.click('[data-menu-unsubscribe]');
		await waitInPage(page, () => !document.querySelector('[data-subscription-card="2"]'));
		assert.deepEqual((await named(opened, 'podcast_unsubscribe')).map((e) => e.args), [{ podcastId: 2 }]);
		await page.evaluate(() => window.__kvAutomation.navigate('/podcasts/subscriptions'));
		await page.waitForSelector('[data-subscriptions-grid]');
		assert.equal(await page.textContent('[data-subscriptions-count]'), '1 abonnement');
	});
});

// Feed HTML that must come out harmless; `hit` handlers would set window.__hit.
const HOSTILE = [
	['script', '<p>a</p><script>window.__hit = 1</script><p>b</p>', '<p>a</p><p>b</p>'],
	['img onerror', '<p>x<img src="x:" onerror="window.__hit = 2"></p>', '<p>x</p>'],
	['svg script', '<svg><script>window.__hit = 3</script><a href="https://svg.example">s</a></svg><p>ok</p>', '<p>ok</p>'],
	['iframe srcdoc', '<iframe srcdoc="<script>parent.__hit = 4</script>"></iframe><p>ok</p>', '<p>ok</p>'],
	['form', '<form action="https://x.example"><button>go</button></form><p>ok</p>', '<p>ok</p>'],
	['template', '<template><img src=x onerror="window.__hit = 5"></template><p>ok</p>', '<p>ok</p>'],
	['style', '<style>body{display:none}</style><p>ok</p>', '<p>ok</p>'],
	['noscript', '<noscript><p>hidden</p></noscript><p>ok</p>', '<p>ok</p>'],
	['p onclick', '<p onclick="window.__hit = 6" style="color:red" class="k">ok</p>', '<p>ok</p>'],
	['javascript:', '<a href="javascript:window.__hit = 7">a</a>', '<a rel="noopener noreferrer">a</a>'],
	[' JAVASCRIPT:', '<a href=" JAVASCRIPT:window.__hit = 8">a</a>', '<a rel="noopener noreferrer">a</a>'],
	['java&#9;script:', '<a href="java&#9;script:window.__hit = 9">a</a>', '<a rel="noopener noreferrer">a</a>'],
	['data:', '<a href="data:text/html,<script>1</script>">a</a>', '<a rel="noopener noreferrer">a</a>'],
	['//host', '<a href="//evil.example/x">a</a>', '<a rel="noopener noreferrer">a</a>'],
	['HTTPS://ok', '<a href=" HTTPS://ok.example/a?b=1&c=2 " target="_blank">a</a>', '<a href="HTTPS://ok.example/a?b=1&amp;c=2" rel="noopener noreferrer">a</a>'],
	['mailto', '<a href="mailto:a@b.example">m</a>', '<a href="mailto:a@b.example" rel="noopener noreferrer">m</a>'],
	['headings and divs', '<h2>T</h2><div>d <span>s</span></div><section><p></p></section>', '<p>T</p><p>d s</p>'],
	['plain text', 'Ligne 1\nLigne 2\n\n\nSi a < b & c > d &amp; e', '<p>Ligne 1<br>Ligne 2</p><p>Si a &lt; b &amp; c &gt; d &amp; e</p>'],
	['a tag in text', 'x <script> y', 'x ']
];

// A seeded generator of mixed feed HTML.
function mixes(count, seed) {
	let s = seed >>> 0;
	const rnd = () => ((s = (s * 1664525 + 1013904223) >>> 0) / 2 ** 32);
	const pick = (a) => a[Math.floor(rnd() * a.length)];
	const tags = ['p', 'b', 'i', 'em', 'strong', 'u', 'ul', 'ol', 'li', 'blockquote', 'a', 'div', 'h1', 'pre', 'span', 'table', 'td', 'tr', 'svg', 'math', 'script', 'style', 'iframe', 'img', 'form', 'template', 'noscript', 'object', 'embed', 'title', 'select', 'option', 'textarea', 'button'];
	const attrs = ['', ' onclick="window.__hit=10"', ' onerror="window.__hit=11"', ' href="javascript:window.__hit=12"', ' href="https://ok.example/"', ' href="  MAILTO:x@y"', ' href="data:x"', ' src="x:"', ' style="x"', ' srcdoc="<script>parent.__hit=13</script>"', ' href="java&#x09;script:1"'];
	const texts = ['texte', ' ', '<', '>', '&', '&amp;', '&lt;b&gt;', '\n', '\n\n', 'é', '<!-- c -->', '<![CDATA[x]]>', '</p>', '<br>', '<img src=x onerror=window.__hit=14>', '"', "'"];
	const out = [];
	for (let n = 0; n < count; n++) {
		let html = '';
		const open = [];
		const steps = 3 + Math.floor(rnd() * 25);
		for (let k = 0; k < steps; k++) {
			const r = rnd();
			if (r < 0.4) {
				const tag = pick(tags);
				html += `<${tag}${pick(attrs)}>`;
				open.push(tag);
			} else if (r < 0.6 && open.length) html += `</${open.pop()}>`;
			else html += pick(texts);
		}
		if (rnd() < 0.7) while (open.length) html += `</${open.pop()}>`;
		out.push(html);
	}
	return out;
}

describe('the description cleaner', () => {
	it('keeps only the allowed elements of hostile feed HTML, runs nothing, and DOMPurify leaves its output unchanged', async () => {
		const { page } = await podcastsPage();
		await page.addScriptTag({ content: readFileSync(require.resolve('dompurify/dist/purify.min.js'), 'utf8') });
		const inputs = [...HOSTILE.map((h) => h[1]), ...mixes(2000, 20261229)];
		const report = await page.evaluate(async (texts) => {
			const { cleanDescription, CLEAN_TAGS, CLEAN_ATTRIBUTES } = window.__kvAutomation.podcasts;
			const host = document.createElement('div');
			document.body.append(host);
			const bad = [];
			const outputs = texts.map((text) => {
				const el = cleanDescription(text);
				host.append(el);
				for (const node of el.querySelectorAll('*')) {
					if (!CLEAN_TAGS.includes(node.localName)) bad.push(`${text} -> ${node.localName}`);
					for (const a of node.attributes) if (!CLEAN_ATTRIBUTES.includes(a.name)) bad.push(`${text} -> @${a.name}`);
					if (node.localName === 'a' && node.getAttribute('rel') !== 'noopener noreferrer') bad.push(`${text} -> a without rel`);
					const href = node.getAttribute('href');
					if (href !== null && !/^(https?|mailto):/i.test(href)) bad.push(`${text} -> href ${href}`);
				}
				return el.innerHTML;
			});
			const purify = { ALLOWED_TAGS: CLEAN_TAGS, ALLOWED_ATTR: CLEAN_ATTRIBUTES, KEEP_CONTENT: true };
			const changed = outputs.filter((html) => window.DOMPurify.sanitize(html, purify) !== html);
			// A resource asked after every output is in the document: had one of them asked for one,
			// its handler would have run before this error.
			await new Promise((resolve) => {
				const probe = new Image();
				probe.onerror = probe.onload = resolve;
				probe.src = 'data:image/png;base64,invalid';
			});
			await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
			return { bad, changed, hit: window.__hit ?? null, outputs: outputs.slice(0, texts.length) };
		}, inputs);
		assert.deepEqual(report.bad.slice(0, 5), []);
		assert.deepEqual(report.changed.slice(0, 5), []);
		assert.equal(report.hit, null);
		for (const [i, [name, , expected]] of HOSTILE.entries()) assert.equal(report.outputs[i], expected, name);
	});
});
