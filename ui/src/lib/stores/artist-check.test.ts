import { get } from 'svelte/store';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { deferred, installFakePage, settle, type Answer } from '$lib/testing/fake-page';

async function load(commands: Record<string, Answer> = {}, settings: Record<string, string> = {}) {
	const page = installFakePage({ commands: { artist_check_running: () => false, get_all_settings: () => ({ language: 'fr', ...settings }), ...commands } });
	vi.resetModules();
	const mod = await import('./artist-check');
	const { popinStore } = await import('./popin');
	const { libraryContentStore } = await import('./library');
	const { settingsStore } = await import('./settings');
	const { libraryHooks } = await import('$lib/library/hooks');
	await settingsStore.init();
	const refresh = vi.spyOn(libraryContentStore, 'refresh').mockResolvedValue(undefined);
	await mod.artistCheck.init();
	const state = () => get(mod.artistCheck);
	const dialogOpen = () => get(popinStore).isOpen;
	return { page, ...mod, popinStore, refresh, state, dialogOpen, libraryHooks };
}

afterEach(() => vi.restoreAllMocks());

describe('starting', () => {
	it('a "busy" start keeps the fresh run, to be finished by the events', async () => {
		const { artistCheck, state, dialogOpen, page } = await load({
			artist_check_start: () => {
				throw 'busy';
			}
		});
		await artistCheck.start();
		expect(dialogOpen()).toBe(true);
		expect(state()).toMatchObject({ running: true, error: null, live: [] });
		page.emit('artist-check-done', { run_id: 4, error: null });
		await settle();
		expect(state()).toMatchObject({ running: false, runId: 4 });
	});
	it('another failure ends the run with its text', async () => {
		const { artistCheck, state } = await load({
			artist_check_start: () => {
				throw 'catalogue injoignable';
			}
		});
		await artistCheck.start();
		expect(state()).toMatchObject({ running: false, error: 'catalogue injoignable' });
	});
	it('checkOne while a check runs only opens the dialog', async () => {
		const start = deferred();
		const { artistCheck, page, dialogOpen } = await load({ artist_check_start: () => start.promise, artist_check_name: () => 9 });
		void artistCheck.start(true);
		expect(dialogOpen()).toBe(false);
		await artistCheck.checkOne('A, B');
		expect(dialogOpen()).toBe(true);
		expect(page.calls.filter((c) => c.name === 'artist_check_name')).toHaveLength(0);
	});
	it('checkOne looks up the name alone and ends with the answered run', async () => {
		const { artistCheck, state, refresh, popinStore } = await load({ artist_check_name: () => 12 });
		const running = artistCheck.checkOne('North Choir & South Band');
		expect(state()).toMatchObject({ running: true, total: 1, current: 'North Choir & South Band' });
		expect(get(popinStore).props).toEqual({ one: 'North Choir & South Band' });
		await running;
		expect(state()).toMatchObject({ running: false, runId: 12, current: '' });
		expect(refresh).toHaveBeenCalled();
	});
	it('the hooks start the check, or one name, and follow its progress', async () => {
		const { libraryHooks, page } = await load({ artist_check_start: () => null, artist_check_name: () => 1 });
		const hooks = get(libraryHooks);
		expect(get(hooks.artistCheckProgress!)).toBeNull();
		await hooks.startArtistCheck!();
		page.emit('artist-check-progress', { done: 2, total: 5, name: 'X' });
		expect(get(hooks.artistCheckProgress!)).toEqual({ done: 2, total: 5 });
		page.emit('artist-check-done', { run_id: 1, error: null });
		await settle();
		await hooks.startArtistCheck!(['Y']);
		expect(page.calls.filter((c) => c.name === 'artist_check_name').map((c) => c.args)).toEqual([{ name: 'Y' }]);
	});
});

describe('events', () => {
	it('progress without a decision sets current, with one appends; images merge; the end refreshes', async () => {
		const { artistCheck, page, state, refresh } = await load({ artist_check_start: () => null });
		await artistCheck.start();
		page.emit('artist-check-progress', { done: 0, total: 2, name: 'A, B', images: { a: '/i/a.jpg' } });
		expect(state()).toMatchObject({ current: 'A, B', done: 0, total: 2, live: [], images: { a: '/i/a.jpg' } });
		page.emit('artist-check-progress', { done: 1, total: 2, name: 'A, B', decision: 'split', parts: ['A', 'B'], images: { b: '/i/b.jpg' } });
		page.emit('artist-check-progress', { done: 2, total: 2, name: 'C', decision: 'whole', parts: [], images: {} });
		expect(state().live).toEqual([
			{ name: 'A, B', decision: 'split', parts: ['A', 'B'] },
			{ name: 'C', decision: 'whole', parts: [] }
		]);
		expect(state().images).toEqual({ a: '/i/a.jpg', b: '/i/b.jpg' });
		expect(refresh).not.toHaveBeenCalled();
		page.emit('artist-check-done', { run_id: 3, error: 'réseau' });
		await settle();
		expect(state()).toMatchObject({ running: false, runId: 3, error: 'réseau', current: '' });
		expect(refresh).toHaveBeenCalled();
	});

	const autoCases: { name: string; decisions: string[]; dialogOpenBefore: boolean; opens: boolean }[] = [
		{ name: 'only kept whole', decisions: ['whole', 'whole'], dialogOpenBefore: false, opens: false },
		{ name: 'a split', decisions: ['whole', 'split'], dialogOpenBefore: false, opens: true },
		{ name: 'a pending name', decisions: ['unknown'], dialogOpenBefore: false, opens: true }
	];
	for (const c of autoCases) {
		it(`an automatic run after a rescan: ${c.name}`, async () => {
			const { page, state, dialogOpen } = await load({ artist_check_start: () => null }, { artist_check_auto: 'true' });
			page.emit('rescan-complete', { cancelled: false });
			await settle();
			expect(page.calls.filter((x) => x.name === 'artist_check_start')).toHaveLength(1);
			expect(dialogOpen()).toBe(false);
			c.decisions.forEach((decision, i) => page.emit('artist-check-progress', { done: i + 1, total: c.decisions.length, name: `n${i}`, decision, parts: ['p', 'q'] }));
			page.emit('artist-check-done', { run_id: 5, error: null });
			await settle();
			expect(state().running).toBe(false);
			expect(dialogOpen()).toBe(c.opens);
		});
	}
	it('an automatic run leaves an open dialog as it is', async () => {
		const { page, popinStore, dialogOpen } = await load({ artist_check_start: () => null }, { artist_check_auto: 'true' });
		page.emit('rescan-complete', { cancelled: false });
		await settle();
		const other = (await import('$lib/components/feedback/ConfirmDialog.svelte')).default;
		popinStore.open('Autre', other, { message: 'x' });
		page.emit('artist-check-progress', { done: 1, total: 1, name: 'A/B', decision: 'split', parts: ['A', 'B'] });
		page.emit('artist-check-done', { run_id: 5, error: null });
		await settle();
		expect(dialogOpen()).toBe(true);
		expect(get(popinStore).title).toBe('Autre');
	});
	it('a rescan with the automatic check off starts nothing', async () => {
		const { page } = await load({ artist_check_start: () => null }, { artist_check_auto: 'false' });
		page.emit('rescan-complete', { cancelled: false });
		await settle();
		expect(page.calls.filter((x) => x.name === 'artist_check_start')).toHaveLength(0);
	});
	it('init asks whether a check runs, and a failed ask counts as none', async () => {
		const running = await load({ artist_check_running: () => true });
		expect(running.state().running).toBe(true);
		const failing = await load({
			artist_check_running: () => {
				throw 'x';
			}
		});
		expect(failing.state().running).toBe(false);
	});
});

describe('texts', () => {
	it('remaining time, minutes rounded up', async () => {
		const { etaText } = await load();
		const tr = (key: string, v?: Record<string, string | number>) => `${key}${v ? ':' + v.n : ''}`;
		const cases: [number, number, number, string | null][] = [
			// done, total, elapsed seconds, text
			[2, 10, 100, null],
			[3, 3, 100, null],
			[3, 10, 20, 'artist_split.eta_less'],
			[3, 6, 59, 'artist_split.eta_less'],
			[3, 6, 60, 'artist_split.eta_min_one:1'],
			[3, 6, 61, 'artist_split.eta_min:2'],
			[10, 100, 100, 'artist_split.eta_min:15']
		];
		for (const [done, total, seconds, want] of cases) {
			expect(etaText({ running: true, done, total, startedAt: 0 }, seconds * 1000, tr), `${done}/${total} ${seconds}s`).toBe(want);
		}
		expect(etaText({ running: false, done: 3, total: 9, startedAt: 0 }, 9000, tr)).toBeNull();
	});
	it('the cut-name badge at exactly 30 characters', async () => {
		const { mayBeTruncated } = await load();
		for (const [n, want] of [
			[29, false],
			[30, true],
			[31, false]
		] as const)
			expect(mayBeTruncated('x'.repeat(n)), String(n)).toBe(want);
	});
	it('progress capped at 100, 0 without a total; the newest 40 non-whole live entries', async () => {
		const { progressPercent, liveShown } = await load();
		expect([progressPercent(1, 4), progressPercent(5, 4), progressPercent(3, 0)]).toEqual([25, 100, 0]);
		const live = Array.from({ length: 90 }, (_, i) => ({ name: `n${i}`, decision: (i % 2 ? 'split' : 'whole') as 'split' | 'whole', parts: [] }));
		const shown = liveShown(live);
		expect(shown).toHaveLength(40);
		expect(shown[0].name).toBe('n89');
		expect(shown[39].name).toBe('n11');
	});
});
