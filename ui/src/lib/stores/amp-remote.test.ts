import { afterEach, describe, expect, it } from 'vitest';
import { get } from 'svelte/store';
import { installFakePage, settle } from '$lib/testing/fake-page';
import { createAmpRemoteStore, shownCover, type Amp, type AmpView } from './amp-remote';
import { toasts } from './toasts';

const denon: Amp = { id: 'd1', name: 'Salon', brand: 'denon', model: 'AVR-X', ip: '10.0.0.5', port: 23 };
const view = (volume: number): AmpView => ({
	amp: denon,
	state: {
		connected: true,
		main: { power: true, volume, muted: false, input: 'CD' },
		mode: null,
		bass: null,
		treble: null,
		net: null
	},
	caps: { inputs: [{ id: 'CD', name: 'CD' }], modes: [], tone: null, zone2: false, volume_step: 1, volume_max: 98 }
});

afterEach(() => {
	for (const t of get(toasts)) toasts.remove(t.id);
});

describe('amplifier store', () => {
	it('reads the view and cover, then follows the events', async () => {
		const page = installFakePage({ commands: { amp_remote_status: () => view(30), amp_remote_cover: () => null } });
		const store = createAmpRemoteStore();
		await store.init();
		expect(store.get().view?.state?.main.volume).toBe(30);
		page.emit('amp-remote-state', view(42));
		page.emit('amp-remote-cover', 'data:image/jpeg;base64,AAAA');
		expect(store.get().view?.state?.main.volume).toBe(42);
		expect(store.get().cover).toBe('data:image/jpeg;base64,AAAA');
		page.emit('amp-remote-state', null);
		expect(store.get().view).toBeNull();
		await store.init();
		expect(page.listeners.get('amp-remote-state')?.size).toBe(1);
	});

	it("titles a failed command's toast with the backend's text", async () => {
		const page = installFakePage({
			commands: {
				amp_remote_send: (args) => {
					if ((args.command as { type: string }).type === 'mute') throw 'Salon injoignable';
					return null;
				}
			}
		});
		const store = createAmpRemoteStore();
		expect(await store.send({ type: 'volume_step', zone: 'main', up: true })).toBe(true);
		expect(await store.send({ type: 'mute', zone: 'main', on: true })).toBe(false);
		expect(page.calls.map((c) => c.args)).toEqual([
			{ command: { type: 'volume_step', zone: 'main', up: true } },
			{ command: { type: 'mute', zone: 'main', on: true } }
		]);
		expect(get(toasts).map((t) => [t.type, t.title])).toEqual([['error', 'Salon injoignable']]);
	});

	it('searches, and empties the list and the view when switched off', async () => {
		const page = installFakePage({
			commands: {
				amp_remote_discover: () => [denon],
				amp_remote_status: () => view(10),
				amp_remote_select: (args) => (args.amp ? view(12) : null),
				set_amp_remote_enabled: () => null
			}
		});
		const store = createAmpRemoteStore();
		const search = store.discover();
		expect(store.get().searching).toBe(true);
		await search;
		expect(store.get()).toMatchObject({ found: [denon], searched: true, searching: false });
		await store.select(denon);
		expect(store.get().view?.state?.main.volume).toBe(12);
		await store.setEnabled(true);
		expect(store.get()).toMatchObject({ found: [denon], searched: false });
		expect(store.get().view?.state?.main.volume).toBe(10);
		await store.setEnabled(false);
		expect(store.get()).toMatchObject({ view: null, found: [], searched: false });
		expect(page.calls.filter((c) => c.name === 'set_amp_remote_enabled').map((c) => c.args)).toEqual([{ enabled: true }, { enabled: false }]);
	});

	it('keeps the former list when a search fails', async () => {
		let fail = false;
		installFakePage({
			commands: {
				amp_remote_discover: () => {
					if (fail) throw 'réseau';
					return [denon];
				}
			}
		});
		const store = createAmpRemoteStore();
		await store.discover();
		fail = true;
		await store.discover();
		await settle();
		expect(store.get()).toMatchObject({ found: [denon], searching: false });
	});

	it.each([
		['data:image/jpeg;base64,AAAA', true],
		['http://10.0.0.5/art.jpg', false],
		['javascript:alert(1)', false],
		[null, false]
	])('shows the cover %s: %s', (cover, shown) => expect(shownCover(cover) !== null).toBe(shown));
});
