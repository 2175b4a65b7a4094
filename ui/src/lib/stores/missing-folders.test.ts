import { get } from 'svelte/store';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { installFakePage, settle, type Answer } from '$lib/testing/fake-page';

async function load(commands: Record<string, Answer> = {}) {
	const page = installFakePage({ commands });
	vi.resetModules();
	const folders = await import('./missing-folders');
	const { toasts } = await import('./toasts');
	const { popinStore } = await import('./popin');
	const { setFrameHook } = await import('$lib/frame/slots');
	await folders.missingFoldersWatch.init();
	return { page, ...folders, toasts, popinStore, setFrameHook };
}

afterEach(() => vi.restoreAllMocks());

describe('names shown', () => {
	const folders: [string, string][] = [
		['/music/jazz/', 'jazz'],
		['/music/Rock', 'Rock'],
		['/', '/']
	];
	const roots: [string, string][] = [
		['/run/user/1000/gvfs/smb-share:server=nas.local,share=music', 'nas.local'],
		['/run/user/1000/gvfs/nfs:server=10.0.0.2/export', '10.0.0.2'],
		['/run/user/1000/gvfs/afp-volume:host=x,server=nas', 'nas'],
		['/media/disk', '/media/disk']
	];
	it('folder: the last non-empty segment', async () => {
		const { folderName } = await load();
		for (const [path, want] of folders) expect(folderName(path), path).toBe(want);
	});
	it('root: the server of a network share, else unchanged', async () => {
		const { rootLabel } = await load();
		for (const [root, want] of roots) expect(rootLabel(root), root).toBe(want);
	});
});

describe('library-dirs-unavailable', () => {
	const toastCases: { name: string; dirs: string[]; message: string }[] = [
		{
			name: 'one folder',
			dirs: ['/mnt/nas/Jazz'],
			message: '«\u00a0Jazz\u00a0» est introuvable\u00a0: partage réseau non monté ou disque débranché\u00a0? Il n\'a pas été scanné et ses morceaux sont conservés.'
		},
		{ name: 'two folders', dirs: ['/mnt/a', '/mnt/b'], message: '2 dossiers sont introuvables' }
	];
	for (const c of toastCases) {
		it(`without a remount shows one 9 s warning toast: ${c.name}`, async () => {
			const { page, toasts } = await load();
			page.emit('library-dirs-unavailable', { library_id: 3, dirs: c.dirs.map((path) => ({ path, remount: null })) });
			await settle();
			const list = get(toasts);
			expect(list).toHaveLength(1);
			expect(list[0]).toMatchObject({ type: 'warning', title: 'Dossier inaccessible', duration: 9000 });
			expect(list[0].message?.startsWith(c.message)).toBe(true);
		});
	}

	it('with a remount offers the relocation, then rescans and refreshes', async () => {
		const { page, popinStore, setFrameHook } = await load({ relocate_library_root: () => null, rescan_library: () => null });
		const refreshed = vi.fn();
		setFrameHook('afterRescan', refreshed);
		page.emit('library-dirs-unavailable', {
			library_id: 3,
			dirs: [
				{ path: '/mnt/old/Jazz', remount: null },
				{ path: '/run/user/1000/gvfs/smb-share:server=old,share=m/Rock', remount: { old_root: '/gvfs/smb-share:server=old,share=m', new_root: '/mnt/new' } }
			]
		});
		await vi.waitFor(() => expect(get(popinStore).isOpen).toBe(true), { timeout: 30_000, interval: 20 });
		const shown = get(popinStore);
		expect(shown.title).toBe('Dossier inaccessible');
		expect(shown.icon).toBe('lucide:folder-x');
		expect(shown.props).toMatchObject({ confirmText: 'Mettre à jour et rescanner', cancelText: 'Plus tard' });
		expect(shown.props.message).toContain('«\u00a0Rock\u00a0»');
		expect(shown.props.message).toContain('par «\u00a0old\u00a0», il l\'est maintenant par «\u00a0/mnt/new\u00a0»');
		await (shown.props.onConfirm as () => Promise<void>)();
		await settle();
		expect(page.calls).toEqual([
			{ name: 'relocate_library_root', args: { oldRoot: '/gvfs/smb-share:server=old,share=m', newRoot: '/mnt/new' } },
			{ name: 'rescan_library', args: { libraryId: 3 } }
		]);
		expect(refreshed).toHaveBeenCalledTimes(1);
	});

	it('a failed relocation is an error toast and nothing more', async () => {
		vi.spyOn(console, 'error').mockImplementation(() => {});
		const { page, popinStore, toasts, handleDirsUnavailable } = await load({ relocate_library_root: () => Promise.reject('Failed to relocate') });
		await handleDirsUnavailable({ library_id: 1, dirs: [{ path: '/a/b', remount: { old_root: '/a', new_root: '/c' } }] });
		await (get(popinStore).props.onConfirm as () => Promise<void>)();
		expect(page.names()).toEqual(['relocate_library_root']);
		expect(get(toasts)).toMatchObject([
			{ type: 'error', title: 'Erreur', message: "La bibliothèque n'a pas pu être mise à jour vers le nouveau montage." }
		]);
	});
});

describe('dialog host guard', () => {
	it('a close request passes only when the guard allows it; open and close drop the guard', async () => {
		const { popinStore } = await load();
		const Body = (() => null) as never;
		popinStore.open('A', Body, {}, { bare: true, size: 'xl' });
		expect(get(popinStore)).toMatchObject({ isOpen: true, bare: true, flush: true, size: 'xl' });
		let allow = false;
		const release = popinStore.guard(() => allow);
		expect(await popinStore.requestClose()).toBe(false);
		expect(get(popinStore).isOpen).toBe(true);
		allow = true;
		expect(await popinStore.requestClose()).toBe(true);
		expect(get(popinStore).isOpen).toBe(false);

		popinStore.open('B', Body);
		popinStore.guard(() => false);
		popinStore.open('C', Body);
		expect(await popinStore.requestClose()).toBe(true);
		release();
		popinStore.open('D', Body);
		const other = popinStore.guard(() => false);
		release();
		expect(await popinStore.requestClose()).toBe(false);
		other();
		expect(await popinStore.requestClose()).toBe(true);
	});
});
