// The help bubbles of the settings texts and the guide page in Debian's chromium with a fake
// shell: one bubble at a time, the focus given back, the plain words when bubbles are off, the
// jump to a glossary entry and its highlight, the mode switch of the sound path and the search.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { firstStartFixtures, useHarness, waitInPage } from './harness.mjs';

const harness = useHarness();

/** A started page in French on `path`; the page clock installed when `clock` is set. */
async function settingsPage({ path = '/settings/audio', settings = {}, clock = false } = {}) {
	const opened = await harness.open({
		fixtures: firstStartFixtures({
			get_all_settings: { value: { language: 'fr', ...settings } },
			get_audio_quality_status: { value: { setting: 'auto', resolved: 'medium', cpu_cores: 8, virt_kind: null } },
			get_replay_gain_settings: { value: { mode: 'off', preamp_db: 0 } }
		})
	});
	const { page } = opened;
	if (clock) await page.clock.install();
	await page.goto(harness.url + path);
	await waitInPage(page, () => !!document.querySelector('[data-settings-audio], [data-settings-guide]') && document.getElementById('demarrage') === null);
	return opened;
}

const bubbles = (page) => page.$$eval('[data-bubble]', (els) => els.map((e) => e.dataset.bubble));
const focused = (page) => page.evaluate(() => document.activeElement?.dataset.term ?? (document.activeElement?.hasAttribute('data-bubble-more') ? 'more' : null));
const highlighted = (page) => page.$$eval('[data-glossary-entry][data-highlighted="true"]', (els) => els.map((e) => e.dataset.glossaryEntry));
const entries = (page) => page.$$eval('[data-glossary-entry]', (els) => els.map((e) => e.dataset.glossaryEntry));

describe('help bubbles', () => {
	it('one at a time, beside its term; a term in a card does not choose the card; Escape gives the focus back', async () => {
		const opened = await settingsPage();
		const { page } = opened;
		await page.click('[data-output-mode="exclusive"] [data-term="dac"]');
		await page.waitForSelector('[data-bubble="dac"]');
		const [term, bubble] = await page.evaluate(() => [document.querySelector('[data-term-open="true"]'), document.querySelector('[data-bubble]')].map((e) => e.getBoundingClientRect().toJSON()));
		assert.equal(bubble.width, 300);
		assert.equal(Math.round(bubble.top), Math.round(term.bottom + 6));
		assert.equal(await page.textContent('[data-bubble-short]'), "Le convertisseur qui transforme le son numérique en signal électrique pour le casque ou l'ampli. L'ordinateur en a un\u00a0; un DAC USB externe est souvent meilleur.");
		assert.equal(await page.getAttribute('[data-output-mode="exclusive"] [data-term="dac"]', 'aria-expanded'), 'true');

		await page.click('[data-settings-row] [data-term="dsd"]');
		await waitInPage(page, () => document.querySelector('[data-bubble]')?.dataset.bubble === 'dsd');
		assert.deepEqual(await bubbles(page), ['dsd']);
		assert.deepEqual((await opened.callLog()).filter((e) => e.name === 'set_setting' && ['wasapi_exclusive', 'dsd_dop'].includes(e.args.key)), [], 'the card and the row stay as they were');

		await page.focus('[data-settings-row] [data-term="dop"]');
		await page.keyboard.press('Enter');
		await page.waitForSelector('[data-bubble="dop"]');
		assert.deepEqual(await bubbles(page), ['dop']);
		assert.equal(await focused(page), 'more');
		await page.keyboard.press('Escape');
		await waitInPage(page, () => !document.querySelector('[data-bubble]'));
		assert.equal(await focused(page), 'dop');
		assert.ok(await page.$('[data-settings-layout]'), 'Escape leaves the settings open');
	});

	it('"false" leaves the words plain and not focusable', async () => {
		const { page } = await settingsPage({ settings: { show_help_bubbles: 'false' } });
		await page.waitForSelector('[data-term-plain="dsd"]');
		assert.equal(await page.$$eval('[data-term], [data-settings-audio] span[tabindex]', (els) => els.length), 0);
		assert.equal(await page.textContent('[data-row-desc]:has([data-term-plain="dsd"])'), 'Envoie les fichiers DSD tels quels au DAC, emballés en DoP. Sinon, ils sont convertis en PCM.');
	});

	it('"En savoir plus" empties the search and lands on the highlighted entry; a second jump within 2 s restarts the highlight', async () => {
		const { page } = await settingsPage({ clock: true });
		// Jumps scroll at once: no scroll left running to close the next bubble.
		await page.emulateMedia({ reducedMotion: 'reduce' });
		await page.fill('[data-settings-search]', 'dop');
		await page.click('[data-settings-row] [data-term="dsd"]');
		await page.click('[data-bubble-more]');
		await waitInPage(page, () => location.pathname === '/settings/guide' && location.hash === '#terme-dsd');
		await waitInPage(page, () => document.querySelector('[data-glossary-entry="dsd"]')?.dataset.highlighted === 'true');
		assert.equal(await page.inputValue('[data-settings-search]'), '');
		await waitInPage(page, () => {
			const box = document.querySelector('[data-glossary-entry="dsd"]').getBoundingClientRect();
			return box.top >= 0 && box.bottom <= innerHeight;
		});

		// From here the page's time moves only when the test says. On the guide the bubble's link
		// asks the page by an event; a chip jumps too, and each jump restarts the two seconds.
		await page.clock.pauseAt((await page.evaluate(() => Date.now())) + 1_000);
		await page.click('[data-glossary-entry="dop"] [data-term="dsd"]');
		await page.click('[data-bubble-more]');
		assert.equal(await page.evaluate(() => location.hash), '#terme-dsd');
		await page.clock.runFor(1_500);
		assert.deepEqual(await highlighted(page), ['dsd']);
		await page.click('[data-glossary-chip="dsd"]');
		await page.clock.runFor(1_000);
		assert.deepEqual(await highlighted(page), ['dsd']);
		await page.clock.runFor(1_100);
		assert.deepEqual(await highlighted(page), []);
	});
});

describe('guide page', () => {
	it('exclusive greys the mixer and swaps its text, the chosen step kept', async () => {
		const { page } = await settingsPage({ path: '/settings/guide' });
		assert.equal(await page.textContent('[data-section-title]'), 'Comprendre le son');
		assert.equal(await page.getAttribute('[data-step="decode"]', 'aria-pressed'), 'true');
		await page.click('[data-step="mixer"]');
		await page.waitForSelector('[data-step-detail="mixer"]');
		assert.equal(await page.textContent('[data-step-position]'), '4/5');
		assert.equal(await page.textContent('[data-step-desc]'), 'En mode partagé, le système mélange Kalvestra avec les autres applications. En mode exclusif, cette étape disparaît.');
		assert.deepEqual(await page.$$eval('[data-guide-result] [data-guide-badge]', (els) => els.map((e) => e.dataset.guideBadge)), ['shared', 'resampled']);

		await page.click('[data-guide-path] [data-choice="exclusive"]');
		await waitInPage(page, () => document.querySelector('[data-step="mixer"]').dataset.bypassed === 'true');
		assert.equal(await page.getAttribute('[data-step="mixer"]', 'aria-pressed'), 'true');
		assert.equal(await page.textContent('[data-step="mixer"] [data-step-short]'), 'Contourné');
		assert.equal(
			await page.textContent('[data-step-desc]'),
			'En mode exclusif, Kalvestra contourne le mixer\u00a0: le son va directement au DAC, réglé sur la fréquence du fichier. Les autres applications sont muettes pendant la lecture.'
		);
		assert.deepEqual(await page.$$eval('[data-guide-result] [data-guide-badge]', (els) => els.map((e) => e.dataset.guideBadge)), ['bit-perfect', 'dop']);
		assert.equal(await page.$$eval('[data-step][data-bypassed="true"]', (els) => els.length), 1);
	});

	it('the search finds the path card by a step title and an entry by its long text without markup', async () => {
		const { page } = await settingsPage({ path: '/settings/guide' });
		assert.equal((await entries(page)).length, 12);
		const cases = [
			['Le décodage', true, []],
			['tel quel grâce au DoP', false, ['dsd']],
			['Profondeur (bits)', false, ['bit_depth']]
		];
		for (const [query, path, found] of cases) {
			await page.fill('[data-settings-search]', query);
			await waitInPage(page, (n) => document.querySelectorAll('[data-glossary-entry]').length === n, found.length);
			assert.equal(!!(await page.$('[data-guide-path]')), path, query);
			assert.deepEqual(await entries(page), found, query);
		}
	});
});
