// Paths without a page in Debian's chromium with a fake shell: the client router shows the error
// page inside the frame, in the chosen language, and never loads the document again; the settings
// area is left by its back control, Escape and Alt+Left (the mouse's side buttons are
// the shell's).
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { firstStartFixtures, useHarness, waitInPage } from './harness.mjs';

const harness = useHarness();

const UNKNOWN = ['/settings/nowhere', '/settings/aide', '/nowhere', '/library/1/genres/Rock%20%26%20Roll/x'];

async function started(language) {
	const opened = await harness.open({ fixtures: firstStartFixtures({ get_all_settings: { value: { language } } }) });
	const { page } = opened;
	await page.goto(harness.url + '/');
	await waitInPage(page, () => document.getElementById('demarrage') === null && !!document.querySelector('[data-frame]'));
	await page.evaluate(() => (window.__kvSameDocument = true));
	return page;
}

const navigate = (page, path) => page.evaluate((p) => void window.__kvAutomation.navigate(p), path);
const at = (page, path) => waitInPage(page, (p) => location.pathname + location.search === p, path);
const sameDocument = (page) => page.evaluate(() => window.__kvSameDocument === true);

describe('unknown routes', () => {
	it('show the error page in the frame, in the chosen language, without a document load', async () => {
		for (const [language, text] of [['fr', 'Page introuvable'], ['en', 'Page not found']]) {
			const page = await started(language);
			for (const path of UNKNOWN) {
				await navigate(page, path);
				await at(page, path);
				await waitInPage(page, () => !!document.querySelector('[data-frame] [data-error-page]'));
				assert.equal(await page.textContent('[data-error-page] h1'), '404', path);
				assert.equal((await page.textContent('[data-error-message]')).trim(), text, path);
				const inSettings = path.startsWith('/settings');
				assert.equal(await page.isVisible('[data-settings-back]'), inSettings, path);
				assert.ok(await sameDocument(page), path);
			}
			// The error page's own way back and home.
			await navigate(page, '/nowhere');
			await waitInPage(page, () => location.pathname === '/nowhere' && !!document.querySelector('[data-error-page]'));
			await page.click('[data-error-back]');
			await at(page, '/library/1/genres/Rock%20%26%20Roll/x');
			await page.click('[data-error-home]');
			await at(page, '/');
			assert.ok(await sameDocument(page));
		}
	});

	it('the settings area is left by its back control, Escape and Alt+Left', async () => {
		const page = await started('fr');
		const enter = async () => {
			await navigate(page, '/import');
			await at(page, '/import');
			await navigate(page, '/settings/audio');
			await waitInPage(page, () => !!document.querySelector('[data-settings-back]'));
		};
		await enter();
		assert.equal(await page.getAttribute('[data-settings-back]', 'aria-label'), 'Retour');
		await page.click('[data-settings-back]');
		await at(page, '/');
		await enter();
		await page.keyboard.press('Escape');
		await at(page, '/');
		await enter();
		await page.keyboard.press('Alt+ArrowLeft');
		await at(page, '/import');
		await page.keyboard.press('Alt+ArrowRight');
		await at(page, '/settings/audio');
		assert.ok(await sameDocument(page));
	});
});
