import { get } from 'svelte/store';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { installFakePage, settle, type Answer } from '$lib/testing/fake-page';

async function load(commands: Record<string, Answer> = {}) {
	const page = installFakePage({ commands });
	vi.resetModules();
	const store = await import('./composer-split');
	return { page, ...store, config: () => get(store.composerSplit) };
}

afterEach(() => vi.restoreAllMocks());

describe('composer rules', () => {
	it('load once at the first start, and again after every artist check', async () => {
		const answers = [
			{ junk: ['various'], rules: {} },
			{ junk: ['various'], rules: { 'a & b': ['A', 'B'] } }
		];
		const { page, startComposerSplit, config } = await load({ composer_split_config: () => answers.shift() });
		expect(config()).toEqual({ junk: [], rules: {} });
		startComposerSplit();
		startComposerSplit();
		await settle();
		expect(page.names()).toEqual(['composer_split_config']);
		expect(config()).toEqual({ junk: ['various'], rules: {} });
		page.emit('artist-check-done', { run_id: 'r', error: null });
		await settle();
		expect(page.names()).toEqual(['composer_split_config', 'composer_split_config']);
		expect(config().rules).toEqual({ 'a & b': ['A', 'B'] });
	});

	it('keep the previous rules when the command fails', async () => {
		let fail = false;
		const { page, startComposerSplit, config } = await load({
			composer_split_config: () => {
				if (fail) throw 'Command composer_split_config not found';
				return { junk: ['divers'], rules: {} };
			}
		});
		vi.spyOn(console, 'warn').mockImplementation(() => {});
		startComposerSplit();
		await settle();
		fail = true;
		page.emit('artist-check-done', { run_id: 'r', error: null });
		await settle();
		expect(config()).toEqual({ junk: ['divers'], rules: {} });
	});

	it('stay empty while the command does not exist', async () => {
		const { startComposerSplit, config } = await load();
		vi.spyOn(console, 'warn').mockImplementation(() => {});
		startComposerSplit();
		await settle();
		expect(config()).toEqual({ junk: [], rules: {} });
	});
});
