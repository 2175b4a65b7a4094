import { describe, expect, it } from 'vitest';
import { currentInput, inputGroups, inputIcon, isNetSource, isVideoInput, steppedInput } from './inputs';

describe('input icons and groups', () => {
	it.each([
		['BD', 'lucide:film', true],
		['Blu-ray', 'lucide:film', true],
		['bluray', 'lucide:film', true],
		['TV Audio', 'lucide:tv', true],
		['CBL/SAT', 'lucide:satellite-dish', true],
		['Media Player', 'lucide:cast', false],
		['GAME', 'lucide:gamepad-2', true],
		['PC', 'lucide:monitor', true],
		['CD', 'lucide:disc-3', false],
		['Phono', 'lucide:disc', false],
		['Tuner', 'lucide:radio', false],
		['NET Radio', 'lucide:globe', false],
		['Bluetooth', 'lucide:bluetooth', false],
		['USB', 'lucide:usb', false],
		['AUX1', 'lucide:cable', false],
		['HDMI3', 'lucide:hdmi-port', true],
		['Source', 'lucide:log-in', false]
	])('%s', (name, icon, video) => {
		expect(inputIcon(name)).toBe(icon);
		expect(isVideoInput(name)).toBe(video);
	});

	it('gives two headed groups for mixed inputs and one without heading for audio only', () => {
		const mixed = inputGroups([
			{ id: 'BD', name: 'BD' },
			{ id: 'CD', name: 'CD' },
			{ id: 'TV', name: 'TV Audio' }
		]);
		expect(mixed.map((g) => [g.heading, g.inputs.map((i) => i.id)])).toEqual([
			['amp_remote.group_video', ['BD', 'TV']],
			['amp_remote.group_audio', ['CD']]
		]);
		const audio = inputGroups([
			{ id: 'CD', name: 'CD' },
			{ id: 'PHONO', name: 'Phono' }
		]);
		expect(audio).toEqual([{ heading: null, inputs: [{ id: 'CD', name: 'CD' }, { id: 'PHONO', name: 'Phono' }] }]);
		expect(inputGroups([])).toEqual([]);
	});
});

describe('current input and the stepper', () => {
	const inputs = [
		{ id: 'CD', name: 'CD' },
		{ id: 'NET', name: 'NET Radio' },
		{ id: 'TV', name: 'TV' }
	];
	it('finds the current input ignoring case', () => {
		expect(currentInput(inputs, 'net')?.name).toBe('NET Radio');
		expect(currentInput(inputs, 'DVD')).toBeNull();
		expect(currentInput(inputs, null)).toBeNull();
	});
	it.each([
		['CD', true, 'NET'],
		['TV', true, 'CD'],
		['CD', false, 'TV'],
		['net', false, 'CD'],
		[null, true, 'CD'],
		[null, false, 'TV']
	])('from %s forward=%s gives %s', (from, forward, to) => {
		expect(steppedInput(inputs, from, forward)?.id).toBe(to);
	});
	it('knows the network sources', () => {
		expect([isNetSource('NET Radio'), isNetSource('USB'), isNetSource('TV'), isNetSource(null)]).toEqual([true, true, false, false]);
	});
});
