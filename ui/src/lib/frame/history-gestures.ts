// The keys that step the navigation history, and the settings area's way out.
import type { OsKind } from '$lib/bridge/os';

export type HistoryStep = 'back' | 'forward';

interface KeyLike {
	readonly key: string;
	readonly altKey: boolean;
	readonly ctrlKey: boolean;
	readonly metaKey: boolean;
	readonly shiftKey: boolean;
}

/** Alt+Left steps back and Alt+Right forward, as in a browser; any other key is no step. */
export function historyStepOfKey(event: KeyLike): HistoryStep | null {
	if (!event.altKey || event.ctrlKey || event.metaKey || event.shiftKey) return null;
	if (event.key === 'ArrowLeft') return 'back';
	if (event.key === 'ArrowRight') return 'forward';
	return null;
}

/** Where the settings area's back control leads: the last page outside it on Windows, else home. */
export function settingsExitPath(os: OsKind, lastOutside: string): string {
	return os === 'windows' ? lastOutside || '/' : '/';
}

/** A key typed into a field belongs to the field. */
export function isTypingTarget(target: EventTarget | null): boolean {
	if (!target || typeof (target as Element).closest !== 'function') return false;
	const el = target as Element;
	return !!el.closest('input, textarea, select, [contenteditable="true"], [role="slider"]');
}
