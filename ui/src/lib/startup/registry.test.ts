import { describe, expect, it, vi } from 'vitest';
import { deferred, settle } from '$lib/testing/fake-page';
import { mountRunners, runTask, startUp, startupTable, taskRunners, type TaskStep } from './registry';

describe('the start-up table', () => {
	it('binds every step to its code and has no code without a step', () => {
		expect(startupTable.mount.map((s) => s.id).sort()).toEqual(Object.keys(mountRunners).sort());
		expect(startupTable.task.map((s) => s.id).sort()).toEqual(Object.keys(taskRunners).sort());
	});

	it('reads the settings, then the profiles, and sends the output preferences after them', () => {
		const ids = startupTable.task.map((s) => s.id);
		expect(ids.indexOf('settings')).toBeLessThan(ids.indexOf('profiles'));
		expect(ids.indexOf('profiles')).toBeLessThan(ids.indexOf('task-tray'));
		expect(ids.indexOf('task-tray')).toBeLessThan(ids.indexOf('output-preferences'));
		expect(startupTable.task.find((s) => s.id === 'settings')?.wait).toBe(true);
		expect(startupTable.task.find((s) => s.id === 'profiles')?.wait).toBe(true);
		expect(startupTable.task.find((s) => s.id === 'window-size')?.wait).toBe(false);
	});

	it('loads the libraries after the profiles, scans on start-up, then starts the updater last', () => {
		const ids = startupTable.task.map((s) => s.id);
		expect(ids.indexOf('libraries')).toBe(ids.indexOf('profiles') + 1);
		expect(startupTable.task.find((s) => s.id === 'libraries')?.wait).toBe(true);
		expect(ids.at(-1)).toBe('updater');
		expect(ids.at(-2)).toBe('scan-on-startup');
		expect(startupTable.task.find((s) => s.id === 'updater')).toEqual({ id: 'updater', wait: false, calls: [] });
		expect(ids.indexOf('output-preferences')).toBeLessThan(ids.indexOf('scan-on-startup'));
	});

	it('loads the queue after the libraries and the servers watch started between, then starts the player without waiting', () => {
		const ids = startupTable.task.map((s) => s.id);
		expect(ids.indexOf('servers')).toBe(ids.indexOf('libraries') + 1);
		expect(startupTable.task.find((s) => s.id === 'servers')?.wait).toBe(false);
		expect(ids.indexOf('queue')).toBe(ids.indexOf('servers') + 1);
		expect(ids.indexOf('player')).toBe(ids.indexOf('queue') + 1);
		expect(startupTable.task.find((s) => s.id === 'queue')?.wait).toBe(true);
		expect(startupTable.task.find((s) => s.id === 'player')?.wait).toBe(false);
	});

	it('starts the portrait listener right after the task tray, without waiting', () => {
		const ids = startupTable.task.map((s) => s.id);
		expect(ids.indexOf('artist-images')).toBe(ids.indexOf('task-tray') + 1);
		expect(startupTable.task.find((s) => s.id === 'artist-images')?.wait).toBe(false);
	});

	it('reads the DLNA status after the portrait listener and before the pipeline listener, without waiting', () => {
		const ids = startupTable.task.map((s) => s.id);
		expect(ids.indexOf('dlna-status')).toBeGreaterThan(ids.indexOf('artist-images'));
		expect(ids.indexOf('dlna-status')).toBe(ids.indexOf('pipeline') - 1);
		expect(startupTable.task.find((s) => s.id === 'dlna-status')).toEqual({ id: 'dlna-status', wait: false, calls: ['dlna_status'] });
	});

	it('follows the media controls with the stores, and plays the launch words after the output preferences', () => {
		const ids = startupTable.task.map((s) => s.id);
		expect(ids.indexOf('media-controls')).toBeGreaterThan(ids.indexOf('player'));
		expect(ids.indexOf('media-controls')).toBeLessThan(ids.indexOf('output-preferences'));
		expect(ids.indexOf('launch-words')).toBe(ids.indexOf('output-preferences') + 1);
		expect(startupTable.task.find((s) => s.id === 'launch-words')?.wait).toBe(false);
		const mounts = startupTable.mount.map((s) => s.id);
		expect(mounts.indexOf('sleep-guard')).toBeGreaterThan(mounts.indexOf('context-menu'));
		expect(mounts.indexOf('sleep-guard')).toBeLessThan(mounts.indexOf('startup-task'));
	});

	it('installs the splash first and the accent last', () => {
		expect(startupTable.mount[0].id).toBe('splash');
		expect(startupTable.mount.at(-1)?.id).toBe('accent');
	});
});

describe('runTask', () => {
	const steps: TaskStep[] = [
		{ id: 'a', wait: false, calls: [] },
		{ id: 'b', wait: true, calls: [] },
		{ id: 'c', wait: true, calls: [] },
		{ id: 'd', wait: false, calls: [] }
	];

	it('awaits a waiting step before the next and only starts the others', async () => {
		const log: string[] = [];
		const a = deferred();
		const b = deferred();
		const run = runTask(steps, {
			a: () => (log.push('a'), a.promise),
			b: () => (log.push('b'), b.promise.then(() => log.push('b done'))),
			c: () => log.push('c'),
			d: () => log.push('d')
		});
		await settle();
		expect(log).toEqual(['a', 'b']);
		b.resolve(null);
		await run;
		expect(log).toEqual(['a', 'b', 'b done', 'c', 'd']);
		a.resolve(null);
	});

	it('logs a failing step and goes on', async () => {
		const error = vi.spyOn(console, 'error').mockImplementation(() => {});
		const log: string[] = [];
		await runTask(steps, {
			a: () => {
				throw new Error('sync');
			},
			b: () => Promise.reject('async'),
			c: () => log.push('c'),
			d: () => log.push('d')
		});
		expect(log).toEqual(['c', 'd']);
		expect(error).toHaveBeenCalledWith('[startup] b :', 'async');
		error.mockRestore();
	});
});

describe('startUp', () => {
	it('installs the behaviours in order and removes them in reverse', async () => {
		const log: string[] = [];
		const remove = startUp(
			{ mount: [{ id: 'x' }, { id: 'task' }, { id: 'y' }], task: [{ id: 't', wait: true, calls: [] }] },
			{
				x: () => (log.push('x'), () => log.push('-x')),
				task: (run) => void run(),
				y: () => (log.push('y'), () => log.push('-y'))
			},
			{ t: () => log.push('t') }
		);
		await settle();
		expect(log).toEqual(['x', 't', 'y']);
		remove();
		expect(log).toEqual(['x', 't', 'y', '-y', '-x']);
	});
});
