import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { get } from 'svelte/store';
import { installFakePage, type Answer } from '$lib/testing/fake-page';
import { closeCompact, enterMicro, enterMini, exitMicro, exitMini, microPlayerActive, microResizeEnd, miniPlayerActive, resetCompact } from './compact';

const WINDOW = ['is_fullscreen', 'is_maximized', 'unmaximize', 'set_fullscreen', 'scale_factor', 'inner_size', 'outer_position',
	'set_min_size', 'set_always_on_top', 'set_resizable', 'set_size', 'set_position', 'center', 'maximize', 'hide', 'minimize', 'close', 'current_monitor'];

function page(overrides: Record<string, Answer> = {}, inner = { width: 1400, height: 1000 }) {
	const commands: Record<string, Answer> = { set_compact_mode: () => null, set_compact_window_size: () => null };
	for (const name of WINDOW) commands[`plugin:window|${name}`] = () => null;
	Object.assign(commands, {
		'plugin:window|is_fullscreen': () => false,
		'plugin:window|is_maximized': () => true,
		'plugin:window|scale_factor': () => 1,
		'plugin:window|inner_size': () => inner,
		'plugin:window|outer_position': () => ({ x: 100, y: 50 }),
		'plugin:window|current_monitor': () => ({
			name: 'A', size: { width: 1920, height: 1080 }, position: { x: 0, y: 0 }, scaleFactor: 1,
			workArea: { position: { x: 0, y: 0 }, size: { width: 1920, height: 1080 } }
		}),
		...overrides
	});
	const p = installFakePage({ commands });
	/** Sent calls without the window label and the reads. */
	const sent = () =>
		p.calls
			.filter((c) => !/\|(is_|scale_factor|inner_size|outer_position|current_monitor)/.test(c.name))
			.map((c) => {
				const { label: _label, ...args } = c.args;
				return [c.name.replace('plugin:window|', ''), args];
			});
	return { p, sent };
}

beforeEach(() => resetCompact());
afterEach(() => vi.restoreAllMocks());

describe('mini mode', () => {
	it('enters in order and leaves back to the remembered size and place', async () => {
		const { p, sent } = page();
		await enterMini();
		expect(get(miniPlayerActive)).toBe(true);
		expect(sent()).toEqual([
			['set_compact_mode', { active: true }],
			['unmaximize', {}],
			['set_min_size', { value: null }],
			['set_always_on_top', { value: true }],
			['set_resizable', { value: false }],
			['set_compact_window_size', { width: 380, height: 150 }]
		]);
		p.calls.length = 0;
		await exitMini();
		expect(sent()).toEqual([
			['set_always_on_top', { value: false }],
			['set_resizable', { value: true }],
			['set_compact_window_size', { width: null, height: null }],
			['set_min_size', { value: { Logical: { width: 800, height: 560 } } }],
			['set_size', { value: { Logical: { width: 1400, height: 1000 } } }],
			['set_position', { value: { Physical: { x: 100, y: 50 } } }],
			['maximize', {}],
			['set_compact_mode', { active: false }]
		]);
		expect(get(miniPlayerActive)).toBe(false);
	});

	it('leaves a window remembered below 800 × 560 at 1280 × 900, centred', async () => {
		const { p, sent } = page({ 'plugin:window|is_maximized': () => false }, { width: 700, height: 500 });
		await enterMini();
		p.calls.length = 0;
		await exitMini();
		expect(sent().slice(4, 6)).toEqual([
			['set_size', { value: { Logical: { width: 1280, height: 900 } } }],
			['center', {}]
		]);
	});

	it('undoes the compact mode when a step fails', async () => {
		vi.spyOn(console, 'error').mockImplementation(() => {});
		const { sent } = page({ 'plugin:window|set_resizable': () => Promise.reject('refused') });
		await enterMini();
		expect(get(miniPlayerActive)).toBe(false);
		expect(sent().at(-1)).toEqual(['set_compact_mode', { active: false }]);
	});

	it('closes with minimize_to_tray: minimised without a tray icon, hidden with one, the mini mode kept', async () => {
		const { p, sent } = page({ 'plugin:tray|is_icon_shown': () => false });
		await enterMini();
		p.calls.length = 0;
		await closeCompact('true');
		expect(p.calls.map((c) => c.name)).toContain('plugin:tray|is_icon_shown');
		expect(sent()).toEqual([['minimize', {}]]);
		expect(get(miniPlayerActive)).toBe(true);
		const shown = page({ 'plugin:tray|is_icon_shown': () => true });
		await closeCompact('true');
		expect(shown.sent()).toEqual([['hide', {}]]);
	});

	it('leaves the mini mode before closing with the setting off', async () => {
		const { p, sent } = page();
		await enterMini();
		p.calls.length = 0;
		await closeCompact('false');
		expect(get(miniPlayerActive)).toBe(false);
		expect(sent().at(-1)).toEqual(['close', {}]);
	});
});

describe('micro mode', () => {
	it('opens at the stored side, only from mini, and stores a resized side', async () => {
		const { p, sent } = page();
		await enterMicro();
		expect(get(microPlayerActive)).toBe(false);
		p.storage.set('kalvestra:micro-size', '900');
		await enterMini();
		p.calls.length = 0;
		await enterMicro();
		expect(get(microPlayerActive)).toBe(true);
		expect(sent()).toEqual([['set_compact_window_size', { width: 220, height: 220 }]]);
		await microResizeEnd(700);
		expect(p.storage.get('kalvestra:micro-size')).toBe('660');
		p.calls.length = 0;
		await exitMicro();
		expect(get(microPlayerActive)).toBe(false);
		expect(sent()).toEqual([['set_compact_window_size', { width: 380, height: 150 }]]);
	});
});
