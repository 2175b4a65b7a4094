import { get } from 'svelte/store';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { createDlnaStatusStore, nameToSend, portToSend, type DlnaStatus } from './dlna';

const RUNNING: DlnaStatus = { running: true, url: 'http://192.168.1.5:8200', friendly_name: 'Salon', port: 8200 };
const STOPPED: DlnaStatus = { running: false, url: null, friendly_name: 'Salon', port: 8200 };

/** A store over answers by command name; a function answer is called, an Error is thrown. */
function storeOver(answers: Record<string, unknown>) {
	const calls: [string, unknown][] = [];
	const store = createDlnaStatusStore(async <T>(command: string, args?: Record<string, unknown>) => {
		calls.push([command, args]);
		const answer = answers[command];
		if (answer instanceof Error) throw answer.message;
		if (answer === undefined) throw `Command ${command} not found`;
		return answer as T;
	});
	return { store, calls };
}

afterEach(() => vi.restoreAllMocks());

describe('dlnaStatusStore', () => {
	it('is none until read, and the refresh stores and gives the answer', async () => {
		const { store, calls } = storeOver({ dlna_status: RUNNING });
		expect(get(store)).toBeNull();
		expect(await store.refresh()).toEqual(RUNNING);
		expect(get(store)).toEqual(RUNNING);
		expect(calls).toEqual([['dlna_status', undefined]]);
	});

	it('a failed refresh gives none, keeps the former status and logs a console line', async () => {
		const error = vi.spyOn(console, 'error').mockImplementation(() => {});
		const answers: Record<string, unknown> = { dlna_status: RUNNING };
		const { store } = storeOver(answers);
		await store.refresh();
		answers.dlna_status = new Error('base fermée');
		expect(await store.refresh()).toBeNull();
		expect(get(store)).toEqual(RUNNING);
		expect(error).toHaveBeenCalledTimes(1);
		expect(error.mock.calls[0]).toEqual(['[dlna] statut :', 'base fermée']);
	});

	it('start, stop and update store their answer', async () => {
		const { store, calls } = storeOver({ dlna_start: RUNNING, dlna_stop: STOPPED, dlna_update_settings: { ...RUNNING, port: 8300 } });
		expect(await store.start()).toEqual(RUNNING);
		expect(get(store)).toEqual(RUNNING);
		await store.stop();
		expect(get(store)).toEqual(STOPPED);
		await store.update({ port: 8300 });
		expect(get(store)?.port).toBe(8300);
		expect(calls).toEqual([
			['dlna_start', undefined],
			['dlna_stop', undefined],
			['dlna_update_settings', { port: 8300 }]
		]);
	});

	it('a failed call is thrown and the status is read again', async () => {
		vi.spyOn(console, 'error').mockImplementation(() => {});
		const { store, calls } = storeOver({ dlna_start: RUNNING, dlna_update_settings: new Error('port occupé'), dlna_status: STOPPED });
		await store.start();
		await expect(store.update({ port: 8301 })).rejects.toBe('port occupé');
		await vi.waitFor(() => expect(get(store)).toEqual(STOPPED));
		expect(calls.map(([c]) => c)).toEqual(['dlna_start', 'dlna_update_settings', 'dlna_status']);
	});
});

describe('what the fields send', () => {
	it.each([
		['8300', 8200, 8300],
		[' 8301 ', 8200, 8301],
		['1', 8200, 1],
		['65535', 8200, 65535],
		['8200', 8200, null],
		['0', 8200, null],
		['70000', 8200, null],
		['-5', 8200, null],
		['abc', 8200, null],
		['', 8200, null]
	])('port %j with %i current gives %s', (text, current, expected) => {
		expect(portToSend(text, current)).toBe(expected);
	});

	it.each([
		['  Salon  ', 'Cuisine', 'Salon'],
		['Cuisine', 'Cuisine', null],
		['  Cuisine ', 'Cuisine', null],
		['   ', 'Cuisine', null],
		['', 'Cuisine', null]
	])('name %j with %j current gives %s', (text, current, expected) => {
		expect(nameToSend(text, current)).toBe(expected);
	});
});
