import { describe, expect, it, vi } from 'vitest';
import { installFakePage, settle } from '$lib/testing/fake-page';
import { displayUrl, fileUrl } from './files';
import { Channel, errorText, invoke, invokeCount, listen, listenWhileMounted, once } from './ipc';
import { detectOs } from './os';

describe('errorText', () => {
	const cases: [unknown, string][] = [
		[new Error('boom'), 'boom'],
		[{ message: 'from an object' }, 'from an object'],
		[{ message: 42 }, '42'],
		['Failed to get libraries : locked', 'Failed to get libraries : locked'],
		[404, '404'],
		[null, ''],
		[undefined, ''],
		[{ code: 1 }, '[object Object]']
	];
	for (const [value, want] of cases) {
		it(`${JSON.stringify(value) ?? String(value)} → ${JSON.stringify(want)}`, () => expect(errorText(value)).toBe(want));
	}
});

describe('invoke', () => {
	it('sends the name and the argument object and resolves with the result', async () => {
		const page = installFakePage({ commands: { get_library: (args) => ({ id: args.libraryId }) } });
		await expect(invoke('get_library', { libraryId: 3 })).resolves.toEqual({ id: 3 });
		expect(page.calls).toEqual([{ name: 'get_library', args: { libraryId: 3 } }]);
	});

	it('sends an empty object for a command without parameters and gives null for no result', async () => {
		const page = installFakePage({ commands: { notify_ui_ready: () => undefined } });
		await expect(invoke('notify_ui_ready')).resolves.toBeNull();
		expect(page.calls[0].args).toEqual({});
	});

	it('rejects with the failure text, also for error objects', async () => {
		installFakePage({
			commands: {
				a: () => Promise.reject('deja_en_cours'),
				b: () => Promise.reject(new Error('UNIQUE constraint failed: library.name'))
			}
		});
		await expect(invoke('a')).rejects.toBe('deja_en_cours');
		await expect(invoke('b')).rejects.toBe('UNIQUE constraint failed: library.name');
		await expect(invoke('c')).rejects.toBe('Command c not found');
	});

	it('rejects with a text when the page has no shell', async () => {
		Object.defineProperty(globalThis, 'window', { value: {}, configurable: true, writable: true });
		await expect(invoke('get_all_settings')).rejects.toBe('Command get_all_settings not found');
	});
});

describe('invokeCount', () => {
	it('asks the shell for the count and resolves with it', async () => {
		const asked: unknown[][] = [];
		const ipc = { invoke: (...a: unknown[]) => (asked.push(a), Promise.resolve(9980)), listen: () => () => {} };
		Object.defineProperty(globalThis, 'window', { value: { __KV_IPC__: ipc }, configurable: true, writable: true });
		await expect(invokeCount('add_directory', { libraryId: 1, directory: '/m' })).resolves.toBe(9980);
		expect(asked).toEqual([['add_directory', { libraryId: 1, directory: '/m' }, 'count']]);
	});

	it('counts the rows of a shell that answers them whole, and fails as invoke does', async () => {
		installFakePage({ commands: { add_files: () => [{}, {}], get_setting: () => 'x', a: () => Promise.reject('deja_en_cours') } });
		await expect(invokeCount('add_files', { files: [] })).resolves.toBe(2);
		await expect(invokeCount('get_setting')).resolves.toBe(0);
		await expect(invokeCount('a')).rejects.toBe('deja_en_cours');
	});
});

describe('listen', () => {
	it('delivers events until released', async () => {
		const page = installFakePage();
		const seen: unknown[] = [];
		const release = await listen('import-progress', (m) => seen.push(m.payload));
		page.emit('import-progress', { current: 1 });
		release();
		release();
		page.emit('import-progress', { current: 2 });
		expect(seen).toEqual([{ current: 1 }]);
	});

	it('once delivers only the first event', async () => {
		const page = installFakePage();
		const seen: unknown[] = [];
		await once('cli-command', (m) => seen.push(m.payload));
		page.emit('cli-command', 'play');
		page.emit('cli-command', 'next');
		expect(seen).toEqual(['play']);
		expect(page.listeners.get('cli-command')?.size ?? 0).toBe(0);
	});

	it('a component destroyed at once releases after registration and never handles', async () => {
		const page = installFakePage();
		const handler = vi.fn();
		const dispose = listenWhileMounted('track-advanced', handler);
		dispose();
		page.emit('track-advanced', '/a.flac');
		await settle();
		expect(page.listeners.get('track-advanced')?.size ?? 0).toBe(0);
		expect(handler).not.toHaveBeenCalled();
	});
});

describe('file and display URLs', () => {
	const cases: [string | null | undefined, string | null][] = [
		['', null],
		[null, null],
		['https://example.org/a.jpg', 'https://example.org/a.jpg'],
		['http://example.org/a.jpg', 'http://example.org/a.jpg'],
		['data:image/png;base64,AAAA', 'data:image/png;base64,AAAA'],
		['blob:kalvestra://localhost/1', 'blob:kalvestra://localhost/1'],
		['asset://localhost/%2Fa.png', 'asset://localhost/%2Fa.png'],
		['/home/u/.local/share/avatars/a b.png', 'asset://localhost/%2Fhome%2Fu%2F.local%2Fshare%2Favatars%2Fa%20b.png']
	];
	for (const [value, want] of cases) {
		it(`${JSON.stringify(value)} → ${JSON.stringify(want)}`, () => expect(displayUrl(value)).toBe(want));
	}

	it('encodes the whole path', () => expect(fileUrl('/x/é#?.jpg')).toBe('asset://localhost/%2Fx%2F%C3%A9%23%3F.jpg'));
});

describe('detectOs', () => {
	const cases: [string, string][] = [
		['Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15', 'linux'],
		['Mozilla/5.0 (Windows NT 10.0; Win64; x64)', 'windows'],
		['Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7)', 'macos']
	];
	for (const [ua, want] of cases) it(want, () => expect(detectOs(ua)).toBe(want));
});

describe('Channel', () => {
	it('delivers messages in the order of their index, holding early ones, and drops them once closed', async () => {
		const page = installFakePage();
		const got: string[] = [];
		const channel = new Channel<string>((m) => got.push(m));
		await channel.ready();
		const name = `channel:${channel.id}`;
		page.emit(name, { index: 1, message: 'b' });
		page.emit(name, { index: 3, message: 'd' });
		expect(got).toEqual([]);
		page.emit(name, { index: 0, message: 'a' });
		expect(got).toEqual(['a', 'b']);
		page.emit(name, { index: 0, message: 'again' });
		page.emit(name, { index: 2, message: 'c' });
		expect(got).toEqual(['a', 'b', 'c', 'd']);
		// Another channel's events stay apart.
		const other = new Channel<string>();
		expect(other.id).not.toBe(channel.id);
		channel.close();
		await settle();
		page.emit(name, { index: 4, message: 'e' });
		expect(got).toEqual(['a', 'b', 'c', 'd']);
	});
});
