// Toasts and the dialog host in Debian's chromium with a fake shell; the page's clock is
// installed once the interface is up, so every lifetime is stepped, not waited for.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { firstStartFixtures, pauseClock, useHarness, waitInPage } from './harness.mjs';

const harness = useHarness();

/** A started page in French with the interface shown; `clock` installs the fake clock. */
async function readyPage({ clock = false, fixtures = {} } = {}) {
	const opened = await harness.open({ fixtures: firstStartFixtures({ get_all_settings: { value: { language: 'fr' } }, ...fixtures }) });
	await opened.page.goto(harness.url + '/');
	await waitInPage(opened.page, () => document.getElementById('demarrage') === null && !!window.__kvAutomation);
	if (clock) await pauseClock(opened.page);
	return opened;
}

// The toast list itself: a leaving toast's element stays for its short fade.
const toastCount = (page) =>
	page.evaluate(() => {
		let n = -1;
		window.__kvAutomation.toasts.subscribe((list) => (n = list.length))();
		return n;
	});
const gone = (page) => page.waitForSelector('[data-toast]', { state: 'detached' });

/** Advances the page's fake clock; timers and animation frames due meanwhile run. */
const step = (page, ms) => page.clock.runFor(ms);

describe('toasts', () => {
	const lifetimes = [
		{
			name: 'a toast without a duration',
			raise: (page) => page.evaluate(() => window.__kvAutomation.toasts.push({ type: 'success', title: 'Ajouté' })),
			life: 2500,
			title: 'Ajouté',
			message: null
		},
		{
			name: 'two missing folders without a remount',
			raise: (page) =>
				page.evaluate(() =>
					window.__kvFake.emit('library-dirs-unavailable', {
						library_id: 1,
						dirs: [
							{ path: '/mnt/nas/Jazz', remount: null },
							{ path: '/mnt/nas/Rock', remount: null }
						]
					})
				),
			life: 9000,
			title: 'Dossier inaccessible',
			message: /^2 dossiers sont introuvables/
		}
	];
	for (const c of lifetimes) {
		it(`${c.name} stays ${c.life} ms`, async () => {
			const { page } = await readyPage({ clock: true });
			await c.raise(page);
			await page.waitForSelector('[data-toast]');
			assert.equal(await page.textContent('[data-toast] .font-semibold'), c.title);
			if (c.message) assert.match(await page.textContent('[data-toast] .opacity-90'), c.message);
			await step(page, c.life - 1);
			assert.equal(await toastCount(page), 1);
			await step(page, 1);
			assert.equal(await toastCount(page), 0);
			await gone(page);
		});
	}

	it('is kept while hovered and gets a new full time when the pointer leaves', async () => {
		const { page } = await readyPage({ clock: true });
		await page.evaluate(() => window.__kvAutomation.toasts.push({ type: 'info', title: 'Survol' }));
		await page.waitForSelector('[data-toast]');
		await step(page, 1000);
		await page.hover('[data-toast]');
		await step(page, 10_000);
		assert.equal(await toastCount(page), 1);
		await page.mouse.move(10, 500);
		await step(page, 2499);
		assert.equal(await toastCount(page), 1);
		await step(page, 1);
		assert.equal(await toastCount(page), 0);
		await gone(page);
	});

	it('is removed at once by its close button', async () => {
		const { page } = await readyPage();
		await page.evaluate(() => window.__kvAutomation.toasts.push({ type: 'error', title: 'Erreur', message: 'boom', duration: 60_000 }));
		await page.click('[data-toast] button[aria-label="Fermer"]');
		await page.waitForSelector('[data-toast]', { state: 'detached' });
		assert.equal(await page.getAttribute('[data-toasts]', 'class').then((c) => c.includes('top-4')), true);
	});
});

describe('dialog host', () => {
	/** Opens a confirmation dialog guarded by `window.__allowClose`, counting the requests. */
	const openGuarded = (page) =>
		page.evaluate(() => {
			const kv = window.__kvAutomation;
			window.__allowClose = false;
			window.__asked = 0;
			kv.popinStore.open('Modifier les tags', kv.components.ConfirmDialog, { message: 'Fermer sans enregistrer ?' }, { size: 'lg' });
			kv.popinStore.guard(() => {
				window.__asked++;
				return window.__allowClose;
			});
		});
	const isOpen = (page) => page.evaluate(() => !!document.querySelector('[data-popin]'));
	const storeOpen = (page) =>
		page.evaluate(() => {
			let open = null;
			window.__kvAutomation.popinStore.subscribe((s) => (open = s.isOpen))();
			return open;
		});

	it('asks the guard on Escape, a backdrop click and the close button, and closes once it allows', async () => {
		const { page } = await readyPage();
		await openGuarded(page);
		await page.waitForSelector('[data-popin]');
		assert.equal(await page.evaluate(() => getComputedStyle(document.querySelector('[data-popin]')).maxWidth), '672px');
		const requests = [
			() => page.keyboard.press('Escape'),
			() => page.mouse.click(10, 10),
			() => page.click('[data-popin-close]')
		];
		for (const [i, request] of requests.entries()) {
			await request();
			await waitInPage(page, (n) => window.__asked === n, i + 1);
			assert.equal(await isOpen(page), true, `request ${i + 1}`);
		}
		await page.evaluate(() => (window.__allowClose = true));
		await page.keyboard.press('Escape');
		await page.waitForSelector('[data-popin]', { state: 'detached' });
	});

	it('is not closed by a drag that starts inside the panel and ends on the backdrop', async () => {
		const { page } = await readyPage();
		await page.evaluate(() => {
			const kv = window.__kvAutomation;
			kv.popinStore.open('Question', kv.components.ConfirmDialog, { message: 'Continuer ?' });
		});
		const box = await (await page.waitForSelector('[data-popin]')).boundingBox();
		await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
		await page.mouse.down();
		await page.mouse.move(10, 10, { steps: 4 });
		await page.mouse.up();
		assert.equal(await storeOpen(page), true);
		assert.equal(await isOpen(page), true);
		await page.mouse.click(10, 10);
		await page.waitForSelector('[data-popin]', { state: 'detached' });
	});

	it('confirmation stays open when its action fails and closes when it succeeds', async () => {
		const { page, consoleLines } = await readyPage();
		await page.evaluate(() => {
			const kv = window.__kvAutomation;
			window.__tries = 0;
			kv.popinStore.open('Supprimer', kv.components.ConfirmDialog, {
				message: 'Supprimer la playlist ?',
				variant: 'danger',
				onConfirm: async () => {
					if (++window.__tries === 1) throw new Error('refus');
				}
			});
		});
		assert.equal((await page.textContent('[data-dialog-submit]')).trim(), 'Confirmer');
		assert.equal((await page.textContent('[data-dialog-cancel]')).trim(), 'Annuler');
		await page.click('[data-dialog-submit]');
		await waitInPage(page, () => window.__tries === 1);
		await page.waitForSelector('[data-dialog-submit]:enabled');
		assert.equal(await isOpen(page), true);
		assert.ok(consoleLines.some((l) => l.startsWith('Erreur lors de la confirmation:')), consoleLines.join('\n'));
		await page.click('[data-dialog-submit]');
		await page.waitForSelector('[data-popin]', { state: 'detached' });
	});
});
