// The settings area in Debian's chromium with a fake shell: the side panel, the search across
// the general page, restoring defaults, the version card, the appearance page and its render-mode
// rows.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { firstStartFixtures, useHarness, waitInPage } from './harness.mjs';

const harness = useHarness();

const NBSP = '\u00a0';
const RENDER = { mode: 'auto', virt_kind: null, steamos: false, gpu_boot_failed: false, dmabuf_mode: 'auto', dmabuf_active: true, nvidia: false };
const APPEARANCE = '/settings/appearance';
const SLEEP_ROWS = ['Pas de mise en veille pendant la lecture', 'Bouton minuteur de veille'];

/** A started page in French on `path`, with the stored `settings` and extra fixtures. */
async function settingsPage({ path = '/settings/general', settings = {}, fixtures = {}, storage } = {}) {
	const opened = await harness.open({
		storage,
		fixtures: firstStartFixtures({
			get_all_settings: { value: { language: 'fr', ...settings } },
			get_render_mode: { value: RENDER },
			set_gapless: { value: null },
			...fixtures
		})
	});
	await opened.page.goto(harness.url + path);
	await waitInPage(opened.page, () => !!document.querySelector('[data-settings-general], [data-settings-appearance]') && document.getElementById('demarrage') === null);
	return opened;
}

const navigate = (page, path) => page.evaluate((p) => void window.__kvAutomation.navigate(p), path);
const at = (page, path) => waitInPage(page, (p) => location.pathname === p, path);
const shownRows = (page) => page.$$eval('[data-settings-general] [data-settings-row]', (els) => els.filter((e) => e.offsetParent !== null).map((e) => e.dataset.settingsRow));
const named = async (opened, name) => (await opened.callLog()).filter((e) => e.name === name);
const search = async (page, text) => {
	await page.fill('[data-settings-search]', text);
	await waitInPage(page, (q) => document.querySelector('[data-settings-search]').value === q, text);
};

describe('settings area', () => {
	it('/settings lands on the general page, whose texts name Linux, with its links and version card', async () => {
		const opened = await settingsPage({ path: '/settings' });
		const { page } = opened;
		await at(page, '/settings/general');
		assert.equal(await page.textContent('[data-section-title]'), 'Général');
		assert.deepEqual(await page.$$eval('[data-section-link]', (els) => els.map((e) => [e.dataset.sectionLink, e.getAttribute('aria-current')])), [
			['general', 'page'],
			['appearance', null],
			['audio', null],
			['network', null],
			['online', null],
			['remote', null],
			['storage', null],
			['shortcuts', null],
			['guide', null],
			['about', null]
		]);
		assert.equal(await page.getAttribute('[data-settings-search]', 'type'), 'search');
		const texts = await page.textContent('[data-settings-general]');
		assert.ok(!texts.includes('{os}'));
		assert.equal(await page.textContent('[data-settings-row="Lancer au démarrage du système"] [data-row-desc]'), "Kalvestra s'ouvre avec Linux");
		assert.equal(await page.textContent('[data-settings-group="general-2"] [data-group-hint]'), 'Linux, notifications, touches média');
		assert.equal((await page.textContent('[data-version]')).replace(/\s+/g, ' ').trim(), 'Kalvestra 0.4.3 bêta');
		assert.equal(await page.textContent('[data-update-status]'), 'Pas encore vérifié');
		assert.equal(await page.$('[data-update-button]'), null);
		assert.equal(await page.$('[data-settings-row="Mode de rendu"]'), null);
		// A row click and a switch click each toggle the key once.
		await page.click('[data-settings-row="Simple clic pour lire"] [data-row-title]');
		await waitInPage(page, () => document.querySelector('[data-settings-row="Simple clic pour lire"] [data-switch]').getAttribute('aria-checked') === 'true');
		await page.click('[data-settings-row="Simple clic pour lire"] [data-switch]');
		await waitInPage(page, () => document.querySelector('[data-settings-row="Simple clic pour lire"] [data-switch]').getAttribute('aria-checked') === 'false');
		await waitInPage(page, () => window.__kvFake.log.filter((e) => e.name === 'set_setting' && e.args.key === 'single_click_play').length === 2);
		assert.deepEqual((await named(opened, 'set_setting')).filter((e) => e.args.key === 'single_click_play').map((e) => e.args.value), ['true', 'false']);
		// The language list sets the language at once.
		await page.selectOption('[data-settings-select="Langue de l\'interface"]', 'en');
		await waitInPage(page, () => document.querySelector('[data-section-title]').textContent === 'General');
	});

	it('"veille" in any case or accent leaves the sleep rows alone, without separators around hidden rows', async () => {
		const { page } = await settingsPage();
		for (const word of ['veille', 'VEILLE', 'véille']) {
			await search(page, word);
			await waitInPage(page, () => document.querySelectorAll('[data-settings-general] [data-settings-row]').length === 2);
			assert.deepEqual(await shownRows(page), SLEEP_ROWS, word);
			const groups = await page.$$eval('[data-settings-general] [data-settings-group]', (els) => els.filter((e) => e.offsetParent !== null).map((e) => e.dataset.settingsGroup));
			assert.deepEqual(groups, ['general-1', 'general-2'], word);
			// Each shown row is alone in its card: no separator line above it.
			const borders = await page.$$eval('[data-settings-general] [data-settings-row]', (els) => els.map((e) => getComputedStyle(e).borderTopWidth));
			assert.deepEqual(borders, ['0px', '0px'], word);
			assert.equal(await page.$('[data-search-empty]'), null);
		}
		await page.click('[data-search-clear]');
		await waitInPage(page, () => document.querySelectorAll('[data-settings-general] [data-settings-row]').length > 2);
		assert.equal(await page.$('[data-search-clear]'), null);
	});

	it('an unknown word shows the empty block with the word; folded groups open while searching and fold again after', async () => {
		const { page } = await settingsPage({ storage: { 'replie:general-0': '1' } });
		const fold = () => page.getAttribute('[data-settings-group="general-0"] [data-group-fold]', 'aria-expanded');
		assert.equal(await fold(), 'false');
		assert.equal(await page.$('[data-settings-group="general-0"] [data-group-card]'), null);
		await search(page, 'rescanner');
		await waitInPage(page, () => !!document.querySelector('[data-settings-group="general-0"] [data-group-card]'));
		assert.equal(await fold(), 'true');
		assert.deepEqual(await shownRows(page), ["Rescanner à l'ouverture"]);
		await search(page, '  zorglub ');
		await waitInPage(page, () => !!document.querySelector('[data-search-empty]'));
		assert.equal(await page.textContent('[data-search-empty-text]'), `Aucun réglage «${NBSP}zorglub${NBSP}» ici`);
		assert.deepEqual(await shownRows(page), []);
		await search(page, '');
		await waitInPage(page, () => !document.querySelector('[data-settings-group="general-0"] [data-group-card]'));
		assert.equal(await fold(), 'false');
		assert.equal(await page.$('[data-search-empty]'), null);
	});

	it('keeps the search between sections and clears it on arrival from outside', async () => {
		const { page } = await settingsPage({
			fixtures: { get_audio_quality_status: { value: { setting: 'auto', resolved: 'high', cpu_cores: 8, virt_kind: null } }, get_replay_gain_settings: { value: { mode: 'off', preamp_db: 0 } } }
		});
		await search(page, 'veille');
		await page.click('[data-section-link="audio"]');
		await at(page, '/settings/audio');
		await waitInPage(page, () => !!document.querySelector('[data-settings-audio]'));
		assert.equal(await page.inputValue('[data-settings-search]'), 'veille');
		assert.equal(await page.getAttribute('[data-section-link="audio"]', 'aria-current'), 'page');
		await navigate(page, '/import');
		await at(page, '/import');
		await navigate(page, '/settings/general');
		await waitInPage(page, () => !!document.querySelector('[data-settings-general]'));
		assert.equal(await page.inputValue('[data-settings-search]'), '');
		assert.ok((await shownRows(page)).length > 2);
	});

	it('counts the changed keys and restores them in list order', async () => {
		const opened = await settingsPage({ settings: { gapless: 'false', scan_on_startup: 'true', listen_threshold: '50', theme: 'light' } });
		const { page } = opened;
		const header = async () => (await page.textContent('[data-changed] span')).replace(/\s+/g, ' ').trim();
		assert.equal(await header(), '3 modifiés');
		await page.selectOption('[data-settings-select="Compter un morceau comme écouté"]', 'auto');
		await waitInPage(page, () => document.querySelector('[data-changed-count]')?.textContent === '2');
		await page.click('[data-settings-row="Rescanner à l\'ouverture"] [data-switch]');
		await waitInPage(page, () => document.querySelector('[data-changed-count]')?.textContent === '1');
		assert.equal(await header(), '1 modifié');
		// Back to three, then one click restores them, one after the other in list order.
		await page.click('[data-settings-row="Rescanner à l\'ouverture"] [data-switch]');
		await page.selectOption('[data-settings-select="Compter un morceau comme écouté"]', '90');
		await waitInPage(page, () => document.querySelector('[data-changed-count]')?.textContent === '3');
		assert.equal(await page.getAttribute('[data-restore]', 'title'), 'Remettre les réglages de cette page par défaut');
		const from = (await opened.callLog()).length;
		await page.click('[data-restore]');
		await waitInPage(page, () => !document.querySelector('[data-changed]'));
		await waitInPage(page, (f) => window.__kvFake.log.slice(f).filter((e) => e.name === 'set_setting' && e.outcome === 'ok').length === 3, from);
		const writes = (await opened.callLog()).slice(from).filter((e) => e.name === 'set_setting').map((e) => e.args);
		assert.deepEqual(writes, [
			{ key: 'scan_on_startup', value: 'false' },
			{ key: 'listen_threshold', value: 'auto' },
			{ key: 'gapless', value: 'true' }
		]);
	});

	it('"Logiciel" then "Auto" shows then hides the restart row, each choice sent once, kept across a visit elsewhere', async () => {
		const status = `({ ...${JSON.stringify(RENDER)}, mode: window.__kvRenderMode ?? 'auto' })`;
		const opened = await settingsPage({
			path: APPEARANCE,
			fixtures: {
				get_render_mode: { compute: `return ${status};` },
				set_render_mode: { compute: `window.__kvRenderMode = args.value; return ${status};` }
			}
		});
		const { page } = opened;
		const pending = () => page.$('[data-settings-row="Changement en attente"]');
		await waitInPage(page, () => !!document.querySelector('[data-settings-row="Mode de rendu"]'));
		assert.equal(await pending(), null);
		await page.selectOption('[data-settings-select="Mode de rendu"]', 'force-software');
		await waitInPage(page, () => !!document.querySelector('[data-settings-row="Changement en attente"]'));
		assert.equal(await page.inputValue('[data-settings-select="Mode de rendu"]'), 'force-software');
		assert.ok((await page.textContent('[data-settings-row="Mode de rendu"] [data-row-desc]')).endsWith('Redémarrer Kalvestra pour appliquer ce changement.'));
		// The first read outlives the page: back on it, the change still waits for a restart.
		await navigate(page, '/import');
		await at(page, '/import');
		await navigate(page, APPEARANCE);
		await waitInPage(page, () => !!document.querySelector('[data-settings-row="Changement en attente"]'));
		assert.equal(await page.inputValue('[data-settings-select="Mode de rendu"]'), 'force-software');
		await page.selectOption('[data-settings-select="Mode de rendu"]', 'auto');
		await waitInPage(page, () => !document.querySelector('[data-settings-row="Changement en attente"]'));
		assert.deepEqual((await named(opened, 'set_render_mode')).map((e) => e.args), [{ value: 'force-software' }, { value: 'auto' }]);
	});

	it('ignores a render-mode choice made while one is saving', async () => {
		const opened = await settingsPage({ path: APPEARANCE, fixtures: { set_render_mode: { held: true, compute: `return { ...${JSON.stringify(RENDER)}, mode: args.value };` } } });
		const { page } = opened;
		await waitInPage(page, () => !!document.querySelector('[data-settings-row="Mode de rendu"]'));
		await page.selectOption('[data-settings-select="Mode de rendu"]', 'force-software');
		await waitInPage(page, () => window.__kvFake.log.some((e) => e.name === 'set_render_mode'));
		await page.selectOption('[data-settings-select="Mode de rendu"]', 'force-gpu');
		await page.evaluate(() => window.__kvFake.release('set_render_mode'));
		await waitInPage(page, () => !!document.querySelector('[data-settings-row="Changement en attente"]'));
		assert.equal(await page.inputValue('[data-settings-select="Mode de rendu"]'), 'force-software');
		assert.deepEqual((await named(opened, 'set_render_mode')).map((e) => e.args), [{ value: 'force-software' }]);
	});

	it('a failed first read hides the expert rows', async () => {
		const opened = await settingsPage({ path: APPEARANCE, fixtures: { get_render_mode: { error: 'pas de statut' } } });
		const { page } = opened;
		await waitInPage(page, () => window.__kvFake.log.some((e) => e.name === 'get_render_mode' && e.outcome === 'error'));
		assert.equal(await page.$('[data-settings-row="Mode de rendu"]'), null);
		assert.equal(await page.$('[data-settings-row="Transfert d\'image DMA-BUF"]'), null);
		assert.ok(opened.consoleLines.some((l) => l.startsWith('[render mode] init failed:')));
	});

	it('inside a sandbox the version card shows the Flatpak text and no button', async () => {
		const { page } = await settingsPage({ fixtures: { get_platform_features: { value: { flatpak: true, exclusive: false } }, set_autostart_portal: { value: null } } });
		await waitInPage(page, () => document.querySelector('[data-update-status]')?.textContent === 'Mises à jour par Flathub');
		assert.equal(await page.$('[data-update-button]'), null);
	});

	it('the appearance page shows its seven groups in order, with the expert rows on Linux', async () => {
		const { page } = await settingsPage({ path: APPEARANCE });
		await waitInPage(page, () => !!document.querySelector('[data-settings-row="Mode de rendu"]'));
		assert.equal(await page.textContent('[data-section-title]'), 'Apparence');
		assert.equal(await page.getAttribute('[data-section-link="appearance"]', 'aria-current'), 'page');
		const titles = await page.$$eval('[data-settings-appearance] [data-group-title]', (els) => els.map((e) => e.textContent));
		assert.deepEqual(titles, ['Thème', 'Barre latérale', 'Listes et favoris', 'Navigation de la bibliothèque', 'Fenêtre', 'Mini-lecteur', 'Options expert']);
		const expert = await page.$$eval('[data-settings-group="settings.expert_group"] [data-settings-row]', (els) => els.map((e) => e.dataset.settingsRow));
		assert.deepEqual(expert, ['Mode de rendu', "Transfert d'image DMA-BUF", 'Fonds flous', 'Effets visuels']);
		assert.equal(await page.getAttribute('[data-radio-card="auto"][title]', 'title'), `Suit le système${NBSP}: Linux ici`);
		assert.equal(await page.$$eval('[data-accent-swatches] [role="radio"]', (els) => els.length), 11);
		assert.ok((await page.textContent('[data-settings-row="Effets visuels"] [data-row-desc]')).endsWith('Auto les garde complets ici.'));
	});

	it('a theme card click sets the theme and moves the accent border', async () => {
		const opened = await settingsPage({ path: APPEARANCE, settings: { theme: 'dark' } });
		const { page } = opened;
		const card = (v) => `[data-theme-cards] [data-radio-card="${v}"]`;
		assert.equal(await page.getAttribute(card('dark'), 'aria-checked'), 'true');
		await page.click(card('light'));
		await waitInPage(page, () => window.__kvFake.log.some((e) => e.name === 'set_setting' && e.args.key === 'theme' && e.outcome === 'ok'));
		assert.deepEqual((await named(opened, 'set_setting')).filter((e) => e.args.key === 'theme').map((e) => e.args.value), ['light']);
		assert.equal(await page.getAttribute(card('light'), 'aria-checked'), 'true');
		assert.equal(await page.getAttribute(card('dark'), 'aria-checked'), 'false');
		assert.ok(await page.$(`${card('light')} [data-card-check]`));
		assert.ok(!(await page.evaluate(() => document.documentElement.classList.contains('dark'))));
	});

	it('an accent preset click stores its colour, the green one an empty value', async () => {
		const opened = await settingsPage({ path: APPEARANCE, settings: { accent_color: 'bleu' } });
		const { page } = opened;
		const checked = () => page.$$eval('[data-accent-swatches] [aria-checked="true"]', (els) => els.map((e) => e.dataset.accent ?? 'libre'));
		assert.deepEqual(await checked(), ['#22c55e']);
		await page.click('[data-accent="#ec4899"]');
		await waitInPage(page, () => document.querySelector('[data-accent="#ec4899"]').getAttribute('aria-checked') === 'true');
		await page.click('[data-accent="#22c55e"]');
		await waitInPage(page, () => window.__kvFake.log.filter((e) => e.name === 'set_setting' && e.args.key === 'accent_color').length === 2);
		assert.deepEqual((await named(opened, 'set_setting')).filter((e) => e.args.key === 'accent_color').map((e) => e.args.value), ['#ec4899', '']);
		assert.deepEqual(await checked(), ['#22c55e']);
	});
});
