import { describe, expect, it } from 'vitest';
import { installFakePage } from '$lib/testing/fake-page';
import { SHELL_EVENTS } from './events';
import { appDataDir, appWindow, dialog, notifications, onDragDrop, opener, relaunch, type DragDropEvent } from './plugins';

describe('plug-in calls', () => {
	const cases: [string, () => Promise<unknown>, string, Record<string, unknown>][] = [
		['minimize', () => appWindow.minimize(), 'plugin:window|minimize', { label: 'main' }],
		['toggle', () => appWindow.toggleMaximize(), 'plugin:window|toggle_maximize', { label: 'main' }],
		['fullscreen', () => appWindow.setFullscreen(true), 'plugin:window|set_fullscreen', { label: 'main', value: true }],
		['size', () => appWindow.setSize(380, 120), 'plugin:window|set_size', { label: 'main', value: { Logical: { width: 380, height: 120 } } }],
		['no min size', () => appWindow.setMinSize(null), 'plugin:window|set_min_size', { label: 'main', value: null }],
		['position', () => appWindow.setPosition(10, 20), 'plugin:window|set_position', { label: 'main', value: { Physical: { x: 10, y: 20 } } }],
		['monitor', () => appWindow.currentMonitor(), 'plugin:window|current_monitor', { label: 'main' }],
		['drag', () => appWindow.startDragging(), 'plugin:window|start_dragging', { label: 'main' }],
		['open', () => dialog.open({ directory: true }), 'plugin:dialog|open', { options: { directory: true } }],
		['save', () => dialog.save({ defaultPath: 'a.json' }), 'plugin:dialog|save', { options: { defaultPath: 'a.json' } }],
		['ask', () => dialog.ask('Sure?', { kind: 'warning' }), 'plugin:dialog|message', { message: 'Sure?', buttons: 'yesNo', kind: 'warning' }],
		['url', () => opener.openUrl('https://example.org'), 'plugin:opener|open_url', { url: 'https://example.org' }],
		['reveal', () => opener.revealItemInDir('/m/a.flac'), 'plugin:opener|reveal_item_in_dir', { path: '/m/a.flac' }],
		['restart', () => relaunch(), 'plugin:process|restart', {}],
		['notify', () => notifications.send({ title: 't', body: 'b' }), 'plugin:notification|notify', { options: { title: 't', body: 'b' } }],
		['data dir', () => appDataDir(), 'plugin:path|resolve_directory', { directory: 'AppData' }]
	];
	for (const [label, call, name, args] of cases) {
		it(label, async () => {
			const page = installFakePage({ commands: { [name]: () => null } });
			await call();
			expect(page.calls).toEqual([{ name, args }]);
		});
	}

	it('rejects with the shell text', async () => {
		installFakePage({ commands: { 'plugin:window|minimize': () => Promise.reject('Command plugin:window|minimize not allowed by ACL') } });
		await expect(appWindow.minimize()).rejects.toBe('Command plugin:window|minimize not allowed by ACL');
	});
});

describe('shell events', () => {
	it('drag and drop arrive as one stream until released', async () => {
		const page = installFakePage();
		const seen: DragDropEvent[] = [];
		const release = await onDragDrop((e) => seen.push(e));
		const position = { x: 5, y: 6 };
		page.emit(SHELL_EVENTS.dragEnter, { paths: ['/a.flac'], position });
		page.emit(SHELL_EVENTS.dragOver, { position });
		page.emit(SHELL_EVENTS.dragDrop, { paths: ['/a.flac'], position });
		page.emit(SHELL_EVENTS.dragLeave, null);
		release();
		page.emit(SHELL_EVENTS.dragDrop, { paths: ['/b.flac'], position });
		expect(seen).toEqual([
			{ type: 'enter', paths: ['/a.flac'], position },
			{ type: 'over', position },
			{ type: 'drop', paths: ['/a.flac'], position },
			{ type: 'leave' }
		]);
	});

	it('resize notifications give the size', async () => {
		const page = installFakePage();
		const sizes: unknown[] = [];
		await appWindow.onResized((s) => sizes.push(s));
		page.emit(SHELL_EVENTS.resized, { width: 800, height: 600 });
		expect(sizes).toEqual([{ width: 800, height: 600 }]);
	});
});
