// The profile menu and the profile picker in Debian's chromium with a fake shell: choosing,
// creating, editing and deleting profiles, and the texts shown for failures.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { DEFAULT_PROFILE, firstStartFixtures, pauseClock, useHarness, waitInPage } from './harness.mjs';

const harness = useHarness();

const ANA = { ...DEFAULT_PROFILE, id: 2, name: 'Ana', color: '#0ea5e9', role: 'User' };
const LEA = { ...DEFAULT_PROFILE, id: 5, name: 'Léa', color: '#f43f5e', role: 'User', avatar: '/data/avatars/a.jpg' };

/** A started page with the picker open. */
async function openPicker(extra = {}) {
	const opened = await harness.open({ fixtures: fixtures(extra) });
	const { page } = opened;
	await page.goto(harness.url + '/');
	await waitInPage(page, () => document.getElementById('demarrage') === null);
	await page.click('[data-profile-menu-button]');
	await page.click('[data-change-profile]');
	await page.waitForSelector('[data-profile-picker]');
	return opened;
}

/** A start with French settings, so the texts are the source texts. */
const fixtures = (extra = {}) => firstStartFixtures({ get_all_settings: { value: { language: 'fr' } }, ...extra });

const calls = async (opened, name) => (await opened.callLog()).filter((e) => e.name === name);
const tileNames = (page) => page.$$eval('[data-profile-tile] [data-tile-name]', (els) => els.map((e) => e.textContent.trim()));

describe('profile menu', () => {
	it('shows the selected profile with its role and opens the picker', async () => {
		const opened = await harness.open({ fixtures: fixtures() });
		const { page } = opened;
		await page.goto(harness.url + '/');
		await page.waitForSelector('[data-profile-menu-button]');
		assert.equal(await page.textContent('[data-profile-name]'), 'Default');
		assert.equal(await page.getAttribute('[data-profile-menu-button]', 'aria-label'), 'Menu du profil');
		await pauseClock(page);
		await page.click('[data-profile-menu-button]');
		assert.equal((await page.textContent('[data-profile-role]')).trim(), 'Administrateur');
		// The menu lives at the end of the body and closes on a click outside.
		assert.equal(await page.evaluate(() => document.body.lastElementChild?.hasAttribute('data-profile-menu')), true);
		// The outside-click watch starts 50 ms after opening.
		await page.clock.runFor(60);
		await page.mouse.click(640, 600);
		await page.waitForSelector('[data-profile-menu]', { state: 'detached' });
	});

	it('shows "Profil" and "?" when the profiles cannot be loaded', async () => {
		const opened = await harness.open({ fixtures: fixtures({ get_all_profiles: { error: 'Failed to get profils : locked' } }) });
		await opened.page.goto(harness.url + '/');
		await opened.page.waitForSelector('[data-profile-menu-button]');
		assert.equal(await opened.page.textContent('[data-profile-name]'), 'Profil');
		assert.equal(await opened.page.textContent('[data-profile-menu-button] [data-initials]'), '?');
	});
});

describe('profile picker', () => {
	it('stays on Escape and a backdrop click, closes by its button and on the selected profile', async () => {
		const opened = await openPicker();
		const { page } = opened;
		assert.equal(await page.textContent('[data-profile-picker] h1'), 'Qui écoute\u00a0?');
		await page.keyboard.press('Escape');
		await page.mouse.click(20, 880);
		assert.equal(await page.isVisible('[data-profile-picker]'), true);
		await page.click('[data-picker-close]');
		await page.waitForSelector('[data-profile-picker]', { state: 'detached' });
		await page.click('[data-profile-menu-button]');
		await page.click('[data-change-profile]');
		await page.click('[data-profile-tile="1"] [data-choose-profile]');
		await page.waitForSelector('[data-profile-picker]', { state: 'detached' });
		assert.equal((await calls(opened, 'get_all_profiles')).length, 1);
	});

	it('creates a profile with its colour and avatar, refusing an empty name first', async () => {
		const opened = await openPicker({
			get_all_profiles: { sequence: [{ value: [DEFAULT_PROFILE] }, { value: [DEFAULT_PROFILE, LEA] }] },
			create_profile: { value: LEA, delay: 150 },
			'plugin:dialog|open': { value: '/home/u/Images/léa.png' },
			profile_avatar_import: { value: '/data/avatars/a.jpg' }
		});
		const { page } = opened;
		await page.click('[data-add-profile]');
		assert.equal(await page.textContent('[data-profile-form] h1'), 'Nouveau profil');
		await page.click('[data-form-submit]');
		assert.equal(await page.textContent('[data-form-error]'), 'Le nom est obligatoire');
		await page.fill('[data-profile-name-input]', '  Léa  ');
		assert.equal(await page.isVisible('[data-form-error]'), false);
		await page.click('[data-swatch="#f43f5e"]');
		await page.click('[data-avatar-choose]');
		await page.waitForSelector('[data-avatar-remove]');
		await page.click('[data-form-submit]');
		await page.waitForSelector('[data-profile-tiles]');
		assert.deepEqual(await tileNames(page), ['Default', 'Léa']);
		assert.deepEqual((await calls(opened, 'create_profile')).map((e) => e.args), [
			{ payload: { name: 'Léa', avatar: '/data/avatars/a.jpg', color: '#f43f5e' } }
		]);
		const dialog = (await calls(opened, 'plugin:dialog|open'))[0].args.options;
		assert.deepEqual(dialog.filters, [{ name: 'Images', extensions: ['jpg', 'jpeg', 'png', 'webp', 'gif', 'bmp'] }]);
		assert.deepEqual((await calls(opened, 'profile_avatar_import')).map((e) => e.args), [{ source: '/home/u/Images/léa.png' }]);
		assert.equal((await calls(opened, 'get_all_profiles')).length, 2);
		// The colour chosen for a new profile is remembered.
		await page.click('[data-add-profile]');
		assert.equal(await page.getAttribute('[data-swatch="#f43f5e"]', 'aria-pressed'), 'true');
	});

	const failures = [
		['Failed to create profil : UNIQUE constraint failed: profil.name', 'Ce nom est déjà utilisé'],
		['Failed to create profil : duplicate name', 'Ce nom est déjà utilisé'],
		['Failed to create profil : disk I/O error', 'Une erreur est survenue']
	];
	for (const [error, shown] of failures) {
		it(`shows "${shown}" for "${error}" and keeps the form`, async () => {
			const opened = await openPicker({ create_profile: { error } });
			const { page } = opened;
			await page.click('[data-add-profile]');
			await page.fill('[data-profile-name-input]', 'Default');
			await page.click('[data-form-submit]');
			await page.waitForSelector('[data-form-error]');
			assert.equal(await page.textContent('[data-form-error]'), shown);
			assert.equal(await page.inputValue('[data-profile-name-input]'), 'Default');
		});
	}

	it('paints a profile with its colour only when it is a CSS hex colour', async () => {
		const painted = [
			[{ ...ANA, id: 2, color: '#0ea5e9' }, 'rgb(14, 165, 233)'],
			[{ ...ANA, id: 3, color: '#abc' }, 'rgb(170, 187, 204)'],
			[{ ...ANA, id: 4, color: 'violet' }, 'rgb(34, 197, 94)'],
			[{ ...ANA, id: 6, color: 'red; background-image: url(https://example.invalid/x.png)' }, 'rgb(34, 197, 94)'],
			[{ ...ANA, id: 7, color: 'rgb(255, 0, 0)' }, 'rgb(34, 197, 94)']
		];
		const { page } = await openPicker({ get_all_profiles: { value: [DEFAULT_PROFILE, ...painted.map(([p]) => p)] } });
		for (const [profil, rgb] of painted) {
			const style = await page.$eval(`[data-profile-tile="${profil.id}"] [data-avatar]`, (e) => {
				const s = getComputedStyle(e);
				return { color: s.backgroundColor, image: s.backgroundImage };
			});
			assert.deepEqual(style, { color: rgb, image: 'none' }, profil.color);
		}
		// The selected profile in the menu and the sidebar follows the same rule.
		await page.click('[data-profile-tile="6"] [data-choose-profile]');
		await page.waitForSelector('[data-profile-picker]', { state: 'detached' });
		assert.equal(
			await page.$eval('[data-profile-menu-button] [data-avatar]', (e) => getComputedStyle(e).backgroundColor),
			'rgb(34, 197, 94)'
		);
	});

	it('keeps a name within 100 characters', async () => {
		const LONG = { ...ANA, name: 'n'.repeat(120) };
		const opened = await openPicker({
			get_all_profiles: { value: [DEFAULT_PROFILE, LONG] },
			update_profile: { value: { ...LONG, name: 'Ana' } },
			create_profile: { value: ANA }
		});
		const { page } = opened;
		// A stored name over the limit: shown, but not saved until shortened.
		await page.click('[data-profile-tile="2"] [data-edit-profile]');
		assert.equal(await page.getAttribute('[data-profile-name-input]', 'maxlength'), '100');
		assert.equal((await page.inputValue('[data-profile-name-input]')).length, 120);
		assert.equal(await page.textContent('[data-form-error]'), 'Le nom ne doit pas dépasser 100 caractères');
		assert.equal(await page.isDisabled('[data-form-submit]'), true);
		await page.press('[data-profile-name-input]', 'Enter');
		await page.fill('[data-profile-name-input]', ' Ana ');
		assert.equal(await page.isVisible('[data-form-error]'), false);
		assert.equal(await page.isEnabled('[data-form-submit]'), true);
		await page.click('[data-form-submit]');
		await page.waitForSelector('[data-profile-tiles]');
		assert.deepEqual((await calls(opened, 'update_profile')).map((e) => e.args.payload.name), ['Ana']);
		// Typing stops at the limit.
		await page.click('[data-add-profile]');
		await page.type('[data-profile-name-input]', 'x'.repeat(105));
		assert.equal(await page.inputValue('[data-profile-name-input]'), 'x'.repeat(100));
		assert.equal(await page.isEnabled('[data-form-submit]'), true);
		assert.equal(await page.isVisible('[data-form-error]'), false);
	});

	it('edits profile 1 without offering its deletion', async () => {
		const opened = await openPicker({ update_profile: { value: { ...DEFAULT_PROFILE, name: 'Maison', color: '#8b5cf6' } } });
		const { page } = opened;
		assert.equal(await page.textContent('[data-profile-tile="1"] [data-admin-badge]'), 'admin');
		await page.click('[data-profile-tile="1"] [data-edit-profile]');
		assert.equal(await page.textContent('[data-profile-form] h1'), 'Modifier le profil');
		assert.equal(await page.inputValue('[data-profile-name-input]'), 'Default');
		assert.equal(await page.getAttribute('[data-swatch="#22c55e"]', 'aria-pressed'), 'true');
		assert.equal(await page.$('[data-delete-profile]'), null);
		await page.fill('[data-profile-name-input]', 'Maison ');
		await page.click('[data-swatch="#8b5cf6"]');
		await page.click('[data-form-submit]');
		await page.waitForSelector('[data-profile-tiles]');
		assert.deepEqual((await calls(opened, 'update_profile')).map((e) => e.args), [
			{ payload: { id: 1, name: 'Maison', avatar: null, color: '#8b5cf6' } }
		]);
		assert.deepEqual(await tileNames(page), ['Maison']);
		assert.equal(await page.textContent('[data-profile-name]'), 'Maison');
	});

	it('deletes the selected profile only after the typed word, then selects the first remaining', async () => {
		const opened = await openPicker({
			get_all_profiles: { value: [DEFAULT_PROFILE, ANA] },
			delete_profile: { value: null }
		});
		const { page } = opened;
		await page.click('[data-profile-tile="2"] [data-choose-profile]');
		await page.waitForSelector('[data-profile-picker]', { state: 'detached' });
		assert.equal(await page.textContent('[data-profile-name]'), 'Ana');
		await page.click('[data-profile-menu-button]');
		await page.click('[data-change-profile]');
		await page.click('[data-profile-tile="2"] [data-edit-profile]');
		await page.click('[data-delete-profile]');
		assert.equal(await page.textContent('[data-confirm-below]'), 'Confirmez ci-dessous');
		assert.equal(await page.getAttribute('[data-delete-word]', 'placeholder'), 'Tapez supprimer');
		const words = [
			['supprimé', false],
			['supprime', false],
			[' SUPPRIMER ', true]
		];
		for (const [word, enabled] of words) {
			await page.fill('[data-delete-word]', word);
			assert.equal(await page.isEnabled('[data-delete-forever]'), enabled, word);
		}
		await page.click('[data-delete-forever]');
		await page.waitForSelector('[data-profile-tiles]');
		assert.deepEqual((await calls(opened, 'delete_profile')).map((e) => e.args), [{ profilId: 2 }]);
		assert.deepEqual(await tileNames(page), ['Default']);
		assert.equal(await page.textContent('[data-profile-name]'), 'Default');
	});

	it('keeps the edit view when the deletion fails', async () => {
		const opened = await openPicker({
			get_all_profiles: { value: [DEFAULT_PROFILE, ANA] },
			delete_profile: { error: 'Failed to delete profil : database is locked' }
		});
		const { page, consoleLines } = opened;
		await page.click('[data-profile-tile="2"] [data-edit-profile]');
		await page.click('[data-delete-profile]');
		await page.fill('[data-delete-word]', 'supprimer');
		await page.click('[data-delete-forever]');
		await waitInPage(page, () => window.__kvFake.log.some((e) => e.name === 'delete_profile' && e.outcome === 'error'));
		await page.waitForSelector('[data-delete-forever]:enabled');
		assert.equal(await page.isVisible('[data-profile-form="edit"]'), true);
		assert.ok(consoleLines.some((l) => l.startsWith('Failed to delete profil')), consoleLines.join('\n'));
	});
});
