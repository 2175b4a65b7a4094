// The player's keyboard shortcuts: actions and their default keys, the text of
// a key combination, the user's changes stored in the `shortcuts` setting.
import type { OsKind } from '$lib/bridge/os';
import { i18nKey } from '$lib/i18n/text';

export type ShortcutAction =
	| 'playPause'
	| 'seekForward'
	| 'seekBackward'
	| 'next'
	| 'previous'
	| 'volumeUp'
	| 'volumeDown'
	| 'mute'
	| 'search'
	| 'toggleMini';

export type ShortcutGroup = 'playback' | 'volume' | 'navigation';

export interface ShortcutActionInfo {
	action: ShortcutAction;
	label: string;
	group: ShortcutGroup;
}

/** The actions in their fixed order: lookups take the first that matches. */
export const shortcutActions: readonly ShortcutActionInfo[] = [
	{ action: 'playPause', label: i18nKey('settings.shortcut_play_pause'), group: 'playback' },
	{ action: 'seekForward', label: i18nKey('settings.shortcut_forward'), group: 'playback' },
	{ action: 'seekBackward', label: i18nKey('settings.shortcut_backward'), group: 'playback' },
	{ action: 'next', label: i18nKey('settings.shortcut_next'), group: 'playback' },
	{ action: 'previous', label: i18nKey('settings.shortcut_previous'), group: 'playback' },
	{ action: 'volumeUp', label: i18nKey('settings.shortcut_volume_up'), group: 'volume' },
	{ action: 'volumeDown', label: i18nKey('settings.shortcut_volume_down'), group: 'volume' },
	{ action: 'mute', label: i18nKey('settings.shortcut_mute'), group: 'volume' },
	{ action: 'search', label: i18nKey('settings.shortcut_search'), group: 'navigation' },
	{ action: 'toggleMini', label: i18nKey('settings.shortcut_toggle_mini'), group: 'navigation' }
];

export type ShortcutMap = Record<ShortcutAction, string[]>;

export const defaultShortcuts: Readonly<ShortcutMap> = {
	playPause: ['Space'],
	seekForward: ['ArrowRight'],
	seekBackward: ['ArrowLeft'],
	next: ['Mod+ArrowRight'],
	previous: ['Mod+ArrowLeft'],
	volumeUp: ['ArrowUp'],
	volumeDown: ['ArrowDown'],
	mute: ['M'],
	search: ['Mod+K', 'Mod+F'],
	toggleMini: ['Mod+Shift+M']
};

const MODIFIER_KEYS = new Set(['Control', 'Meta', 'Alt', 'Shift', 'AltGraph', 'CapsLock']);
/** Keys that can never be assigned. */
export const RESERVED_KEYS = new Set(['Escape', 'Tab']);

/** The fields of a key event the combination is made of. */
export interface KeyRecord {
	key: string;
	ctrlKey?: boolean;
	metaKey?: boolean;
	altKey?: boolean;
	shiftKey?: boolean;
}

/** "Mod+Alt+Shift+Key", or null for a modifier pressed alone. */
export function comboFromEvent(event: KeyRecord): string | null {
	const { key } = event;
	if (!key || MODIFIER_KEYS.has(key)) return null;
	const parts: string[] = [];
	if (event.ctrlKey || event.metaKey) parts.push('Mod');
	if (event.altKey) parts.push('Alt');
	if (event.shiftKey) parts.push('Shift');
	parts.push(keyName(key));
	return parts.join('+');
}

function keyName(key: string): string {
	if (key === ' ' || key === 'Spacebar') return 'Space';
	if ([...key].length === 1) return key.toUpperCase();
	return key;
}

/** The key part of a combination ("Mod+Shift+M" → "M"). */
export const comboKey = (combo: string): string => {
	const plus = combo.lastIndexOf('+');
	// A lone "+" key, or one after modifiers ("Shift++").
	if (plus === combo.length - 1) return '+';
	return plus < 0 ? combo : combo.slice(plus + 1);
};

/** The user's changes: an object of action → combinations, or nothing. */
export function readStoredShortcuts(value: string | null | undefined): Partial<ShortcutMap> {
	if (!value) return {};
	let parsed: unknown;
	try {
		parsed = JSON.parse(value);
	} catch {
		return {};
	}
	if (!parsed || typeof parsed !== 'object' || Array.isArray(parsed)) return {};
	const out: Partial<ShortcutMap> = {};
	for (const { action } of shortcutActions) {
		const list = (parsed as Record<string, unknown>)[action];
		if (Array.isArray(list)) out[action] = list.filter((c): c is string => typeof c === 'string');
	}
	return out;
}

/** The defaults with each changed action's list in place of its own. */
export function effectiveShortcuts(stored: Partial<ShortcutMap>): ShortcutMap {
	const out = {} as ShortcutMap;
	for (const { action } of shortcutActions) out[action] = [...(stored[action] ?? defaultShortcuts[action])];
	return out;
}

/** The first action, in the fixed order, that has `combo`. */
export function lookupShortcut(map: ShortcutMap, combo: string): ShortcutAction | null {
	for (const { action } of shortcutActions) if (map[action].includes(combo)) return action;
	return null;
}

export type AssignResult =
	| { kind: 'reserved' }
	| { kind: 'in-use'; by: ShortcutAction }
	| { kind: 'stored'; stored: Partial<ShortcutMap>; value: string };

/** The stored changes with `combo` given to `action`, or why it cannot be. */
export function assignShortcut(stored: Partial<ShortcutMap>, action: ShortcutAction, combo: string): AssignResult {
	if (RESERVED_KEYS.has(comboKey(combo))) return { kind: 'reserved' };
	const map = effectiveShortcuts(stored);
	for (const { action: other } of shortcutActions)
		if (other !== action && map[other].includes(combo)) return { kind: 'in-use', by: other };
	const next: Partial<ShortcutMap> = { ...stored };
	const defaults = defaultShortcuts[action];
	if (defaults.length === 1 && defaults[0] === combo) delete next[action];
	else next[action] = [combo];
	return { kind: 'stored', stored: next, value: storedValue(next) };
}

/** The stored changes without `action`'s. */
export function resetShortcut(stored: Partial<ShortcutMap>, action: ShortcutAction): { stored: Partial<ShortcutMap>; value: string } {
	const next: Partial<ShortcutMap> = { ...stored };
	delete next[action];
	return { stored: next, value: storedValue(next) };
}

/** The setting's text: the JSON of the changes, empty when none is left. */
export function storedValue(stored: Partial<ShortcutMap>): string {
	const entries = shortcutActions.filter(({ action }) => stored[action]).map(({ action }) => [action, stored[action]] as const);
	return entries.length ? JSON.stringify(Object.fromEntries(entries)) : '';
}

export type KeyCap = { kind: 'text'; text: string } | { kind: 'label'; key: string } | { kind: 'arrow'; icon: string };

const ARROWS: Record<string, string> = {
	ArrowUp: 'lucide:arrow-up',
	ArrowDown: 'lucide:arrow-down',
	ArrowLeft: 'lucide:arrow-left',
	ArrowRight: 'lucide:arrow-right'
};

/** The caps of one combination as the keyboard of `os` names them. */
export function keyCaps(combo: string, os: OsKind): KeyCap[] {
	const key = comboKey(combo);
	const modifiers = combo.length > key.length ? combo.slice(0, combo.length - key.length - 1).split('+') : [];
	const mac = os === 'macos';
	const caps: KeyCap[] = modifiers.map((m): KeyCap => {
		if (m === 'Mod') return { kind: 'text', text: mac ? '⌘' : 'Ctrl' };
		if (m === 'Alt') return { kind: 'text', text: mac ? '⌥' : 'Alt' };
		if (m === 'Shift') return mac ? { kind: 'text', text: '⇧' } : { kind: 'label', key: i18nKey('settings.key_shift') };
		return { kind: 'text', text: m };
	});
	if (key === 'Space') caps.push({ kind: 'label', key: i18nKey('settings.key_space') });
	else if (ARROWS[key]) caps.push({ kind: 'arrow', icon: ARROWS[key] });
	else caps.push({ kind: 'text', text: key });
	return caps;
}
