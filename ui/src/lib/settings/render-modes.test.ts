import { beforeEach, describe, expect, it, vi } from 'vitest';
import { get } from 'svelte/store';

const bridge = vi.hoisted(() => ({ invoke: vi.fn(), relaunch: vi.fn() }));
vi.mock('$lib/bridge', () => bridge);

import { pendingRestart, renderModes, type RenderStatus } from './render-modes';

const status = (mode: RenderStatus['mode'], dmabuf: RenderStatus['dmabuf_mode'] = 'auto'): RenderStatus => ({
	mode,
	dmabuf_mode: dmabuf,
	dmabuf_active: false,
	nvidia: false,
	virt_kind: null
});

describe('pending restart', () => {
	it.each<[RenderStatus | null, { mode: RenderStatus['mode']; dmabuf: RenderStatus['dmabuf_mode'] } | null, { render: boolean; dmabuf: boolean }]>([
		[null, null, { render: false, dmabuf: false }],
		[status('auto'), { mode: 'auto', dmabuf: 'auto' }, { render: false, dmabuf: false }],
		[status('force-software'), { mode: 'auto', dmabuf: 'auto' }, { render: true, dmabuf: false }],
		[status('auto', 'off'), { mode: 'auto', dmabuf: 'auto' }, { render: false, dmabuf: true }]
	])('%j against %j', (now, first, pending) => {
		expect(pendingRestart({ status: now, first })).toEqual(pending);
	});
});

describe('render modes store', () => {
	beforeEach(() => {
		renderModes.reset();
		bridge.invoke.mockReset();
		vi.spyOn(console, 'error').mockImplementation(() => {});
	});

	it('keeps the first read across later reads', async () => {
		bridge.invoke.mockResolvedValueOnce(status('auto')).mockResolvedValueOnce(status('force-gpu'));
		await renderModes.load();
		await renderModes.load();
		expect(get(renderModes).first).toEqual({ mode: 'auto', dmabuf: 'auto' });
		expect(get(renderModes).status?.mode).toBe('force-gpu');
	});

	it('a failed first read marks the rows hidden; a later failure does not', async () => {
		bridge.invoke.mockRejectedValueOnce('non');
		await renderModes.load();
		expect(get(renderModes).failed).toBe(true);
		renderModes.reset();
		bridge.invoke.mockResolvedValueOnce(status('auto')).mockRejectedValueOnce('non');
		await renderModes.load();
		await renderModes.load();
		expect(get(renderModes).failed).toBe(false);
	});

	it('ignores a choice of the same kind while one is saving, not one of the other kind', async () => {
		let answer!: (s: RenderStatus) => void;
		bridge.invoke.mockImplementation((name: string, args: { value: string }) =>
			name === 'set_render_mode' ? new Promise((resolve) => (answer = resolve)) : Promise.resolve(status('auto', args.value as 'off'))
		);
		const first = renderModes.choose('render', 'force-software');
		await renderModes.choose('render', 'force-gpu');
		await renderModes.choose('dmabuf', 'off');
		answer(status('force-software', 'off'));
		await first;
		expect(bridge.invoke.mock.calls).toEqual([
			['set_render_mode', { value: 'force-software' }],
			['set_dmabuf_mode', { value: 'off' }]
		]);
		expect(get(renderModes).busy).toEqual({ render: false, dmabuf: false });
		expect(get(renderModes).status?.mode).toBe('force-software');
	});

	it('a failed save keeps the status as it was', async () => {
		bridge.invoke.mockResolvedValueOnce(status('auto')).mockRejectedValueOnce('non');
		await renderModes.load();
		await renderModes.choose('render', 'force-gpu');
		expect(get(renderModes).status?.mode).toBe('auto');
	});
});
