// The keyboard shortcuts in Debian's chromium with a fake shell: the window-wide keys, keys left
// to fields, sliders and the track rows, and the shortcuts page's editor.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { firstStartFixtures, useHarness, waitInPage } from './harness.mjs';

const harness = useHarness();

async function started({ path = '/', settings = {}, fixtures = {} } = {}) {
	const opened = await harness.open({
		fixtures: firstStartFixtures({
			get_all_settings: { value: { language: 'fr', ...settings } },
			seek_to: { value: null },
			mute: { value: null },
			set_volume: { value: null },
			...fixtures
		})
	});
	await opened.page.goto(harness.url + path);
	await waitInPage(opened.page, () => !!window.__kvAutomation && document.getElementById('demarrage') === null);
	return opened;
}

const calls = (page, name) => page.evaluate((n) => window.__kvFake.log.filter((e) => e.name === n).map((e) => e.args), name);
const focusedIs = (page, selector) => page.evaluate((s) => document.activeElement === document.querySelector(s), selector);

describe('keyboard shortcuts', () => {
	it('Ctrl+F and Ctrl+K focus the search; a stored Ctrl+J replaces both', async () => {
		const { page } = await started();
		for (const combo of ['Control+f', 'Control+k']) {
			await page.evaluate(() => document.activeElement?.blur());
			await page.keyboard.press(combo);
			assert.ok(await focusedIs(page, 'input[type="search"]'), combo);
		}
		const changed = await started({ settings: { shortcuts: '{"search":["Mod+J"]}' } });
		await changed.page.keyboard.press('Control+k');
		assert.equal(await focusedIs(changed.page, 'input[type="search"]'), false);
		await changed.page.keyboard.press('Control+j');
		assert.ok(await focusedIs(changed.page, 'input[type="search"]'));
	});

	it('ArrowLeft at 4 s seeks to 0, and keys typed in a search field run nothing', async () => {
		const { page } = await started();
		await page.evaluate(() => window.__kvAutomation.player.player.update({ shownPosition: 4 }));
		await page.keyboard.press('ArrowLeft');
		await waitInPage(page, () => window.__kvFake.log.some((e) => e.name === 'seek_to'));
		assert.deepEqual(await calls(page, 'seek_to'), [{ position: 0 }]);
		await page.focus('input[type="search"]');
		await page.keyboard.press('m');
		await page.keyboard.press('ArrowUp');
		await page.keyboard.press('ArrowLeft');
		await page.evaluate(() => new Promise((r) => setTimeout(r, 150)));
		assert.deepEqual(await calls(page, 'mute'), []);
		assert.deepEqual(await calls(page, 'set_volume'), []);
		assert.equal((await calls(page, 'seek_to')).length, 1);
		await page.evaluate(() => document.activeElement?.blur());
		await page.keyboard.press('m');
		await waitInPage(page, () => window.__kvFake.log.some((e) => e.name === 'mute'));
		await page.keyboard.press('ArrowUp');
		await waitInPage(page, () => window.__kvFake.log.some((e) => e.name === 'set_volume'));
		assert.deepEqual(await calls(page, 'set_volume'), [{ volume: 85 }]);
	});

	it('arrows on a focused track row move the focus and leave the volume alone', async () => {
		const { page } = await started();
		await page.evaluate(() => {
			document.querySelector('[data-home]')?.setAttribute('hidden', '');
			const rows = [1, 2, 3].map((n) => ({ id: `t${n}`, path: `/m/${n}.flac`, title: `Titre ${n}`, artist: 'Lune', album: 'Marées', duration: 100 + n }));
			window.__kvAutomation.mount('TrackTable', { libraryId: 3, rows, columns: ['index', 'title'] });
		});
		await waitInPage(page, () => document.querySelectorAll('[data-track-row]').length === 3);
		await page.focus('[data-track-row="t1"]');
		await page.keyboard.press('ArrowDown');
		await waitInPage(page, () => document.activeElement?.dataset.trackRow === 't2');
		await page.evaluate(() => new Promise((r) => setTimeout(r, 150)));
		assert.deepEqual(await calls(page, 'set_volume'), []);
	});

	it('the editor waits, refuses a key in use or reserved, stores a change and resets it', async () => {
		const { page } = await started({ path: '/settings/shortcuts' });
		await waitInPage(page, () => !!document.querySelector('[data-settings-shortcuts]'));
		const row = (title) => `[data-settings-row="${title}"]`;
		await page.click('[data-shortcut-edit="next"]');
		await waitInPage(page, () => !!document.querySelector('[data-shortcut-waiting]'));
		assert.equal(await page.textContent(`${row('Morceau suivant')} [data-row-desc]`), 'Appuyez sur la nouvelle combinaison, Échap pour annuler');
		await page.keyboard.press('ArrowUp');
		await waitInPage(page, () => document.querySelector('[data-settings-row="Morceau suivant"] [data-row-desc]')?.textContent.includes('Monter le volume'));
		assert.equal(await page.textContent(`${row('Morceau suivant')} [data-row-desc]`), 'Déjà utilisé par «\u00a0Monter le volume\u00a0»');
		await page.keyboard.press('Tab');
		await waitInPage(page, () => document.querySelector('[data-settings-row="Morceau suivant"] [data-row-desc]')?.textContent === 'Cette touche est réservée');
		await page.keyboard.press('Shift');
		assert.ok(await page.$('[data-shortcut-waiting]'), 'a modifier alone changes nothing');
		await page.keyboard.press('Escape');
		await waitInPage(page, () => !document.querySelector('[data-shortcut-waiting]'));
		assert.deepEqual((await calls(page, 'set_setting')).filter((a) => a.key === 'shortcuts'), []);

		await page.click('[data-shortcut-edit="mute"]');
		await page.keyboard.press('Shift+m');
		await waitInPage(page, () => !!document.querySelector('[data-combo="Shift+M"]'));
		assert.deepEqual((await calls(page, 'set_setting')).filter((a) => a.key === 'shortcuts').map((a) => a.value), ['{"mute":["Shift+M"]}']);
		assert.deepEqual(await page.$$eval('[data-combo="Shift+M"] [data-key-cap]', (els) => els.map((e) => e.textContent.trim())), ['Maj', 'M']);
		// The row's own reset, then the reset of everything, which is off once nothing is changed.
		await page.click(`${row('Couper ou rétablir le son')} [data-settings-button]`);
		await waitInPage(page, () => !!document.querySelector('[data-combo="M"]'));
		assert.equal(await page.isDisabled(`${row("Rétablir les raccourcis d'origine")} [data-settings-button]`), true);
		assert.deepEqual((await calls(page, 'set_setting')).filter((a) => a.key === 'shortcuts').map((a) => a.value), ['{"mute":["Shift+M"]}', '']);
	});
});
