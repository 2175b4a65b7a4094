import { describe, expect, it } from 'vitest';
import {
	assignShortcut,
	comboFromEvent,
	defaultShortcuts,
	effectiveShortcuts,
	keyCaps,
	lookupShortcut,
	readStoredShortcuts,
	resetShortcut
} from './shortcuts';

describe('comboFromEvent', () => {
	it.each([
		[{ key: 'm', shiftKey: true }, 'Shift+M'],
		[{ key: 'M' }, 'M'],
		[{ key: 'k', ctrlKey: true }, 'Mod+K'],
		[{ key: 'k', metaKey: true }, 'Mod+K'],
		[{ key: ',' }, ','],
		[{ key: ' ' }, 'Space'],
		[{ key: 'ArrowRight', ctrlKey: true, altKey: true, shiftKey: true }, 'Mod+Alt+Shift+ArrowRight'],
		[{ key: 'F5' }, 'F5'],
		[{ key: 'Shift', shiftKey: true }, null],
		[{ key: 'Control', ctrlKey: true }, null],
		[{ key: 'AltGraph' }, null]
	])('%o gives %s', (event, combo) => expect(comboFromEvent(event)).toBe(combo));
});

describe('the stored map', () => {
	it.each([['not json'], ['[1,2]'], ['"text"'], ['42'], [''], ['null']])('%s means no change', (value) => {
		expect(effectiveShortcuts(readStoredShortcuts(value))).toEqual(defaultShortcuts);
	});

	it('replaces only the changed actions', () => {
		const map = effectiveShortcuts(readStoredShortcuts('{"search":["Mod+J"],"unknown":["X"]}'));
		expect(map.search).toEqual(['Mod+J']);
		expect(map.mute).toEqual(['M']);
		expect(lookupShortcut(map, 'Mod+K')).toBeNull();
		expect(lookupShortcut(map, 'Mod+J')).toBe('search');
	});
});

describe('assigning', () => {
	it('refuses a combination another action has, naming it', () => {
		expect(assignShortcut({}, 'next', 'ArrowUp')).toEqual({ kind: 'in-use', by: 'volumeUp' });
	});

	it('takes the action back to its default and leaves nothing stored', () => {
		const moved = assignShortcut({}, 'next', 'Mod+N');
		expect(moved).toMatchObject({ kind: 'stored', value: '{"next":["Mod+N"]}' });
		if (moved.kind !== 'stored') return;
		expect(assignShortcut(moved.stored, 'next', 'Mod+ArrowRight')).toEqual({ kind: 'stored', stored: {}, value: '' });
		expect(resetShortcut(moved.stored, 'next').value).toBe('');
	});

	it.each([['Tab'], ['Shift+Tab'], ['Escape']])('%s is reserved', (combo) => {
		expect(assignShortcut({}, 'mute', combo)).toEqual({ kind: 'reserved' });
	});

	it('accepts the action’s own combination and keeps a list default as a change', () => {
		expect(assignShortcut({}, 'mute', 'M')).toEqual({ kind: 'stored', stored: {}, value: '' });
		expect(assignShortcut({}, 'search', 'Mod+K')).toMatchObject({ kind: 'stored', value: '{"search":["Mod+K"]}' });
	});

	it('after Shift+M is given to mute, plain M does nothing', () => {
		const r = assignShortcut({}, 'mute', 'Shift+M');
		if (r.kind !== 'stored') throw new Error(r.kind);
		const map = effectiveShortcuts(readStoredShortcuts(r.value));
		expect(lookupShortcut(map, 'M')).toBeNull();
		expect(lookupShortcut(map, 'Shift+M')).toBe('mute');
	});
});

describe('keyCaps', () => {
	it.each([
		['Mod+Shift+M', 'linux', ['Ctrl', 'settings.key_shift', 'M']],
		['Mod+Alt+Shift+M', 'macos', ['⌘', '⌥', '⇧', 'M']],
		['Space', 'windows', ['settings.key_space']],
		['Mod+ArrowLeft', 'linux', ['Ctrl', 'lucide:arrow-left']],
		['Shift++', 'linux', ['settings.key_shift', '+']]
	] as const)('%s on %s', (combo, os, caps) => {
		expect(keyCaps(combo, os).map((c) => (c.kind === 'text' ? c.text : c.kind === 'label' ? c.key : c.icon))).toEqual(caps);
	});
});
