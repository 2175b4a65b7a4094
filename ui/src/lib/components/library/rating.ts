// The star rating's rules: half stars from 0.5 to 5, null for no rating.
import { derived } from 'svelte/store';
import { t } from '$lib/stores/locale';

export type Rating = number | null;
export type StarState = 'full' | 'half' | 'empty';

export const STARS = [1, 2, 3, 4, 5] as const;

/** The value drawn: the hovered one, else the rating, else 0. */
export function shownValue(hovered: Rating, value: Rating): number {
	return hovered ?? value ?? 0;
}

/** Star `i` (1 to 5) for a shown value. */
export function starState(i: number, shown: number): StarState {
	if (shown >= i) return 'full';
	if (shown >= i - 0.5) return 'half';
	return 'empty';
}

/** The rating after a click on `clicked`: clicking the current value clears it. */
export function nextRating(clicked: number, current: Rating): Rating {
	return clicked === current ? null : clicked;
}

/** The zone a key moves to from zone `at` (0.5 to 5), or null for a key that does not move. */
export function zoneAfterKey(at: number, key: string): number | null {
	const moves: Record<string, number> = { ArrowRight: at + 0.5, ArrowUp: at + 0.5, ArrowLeft: at - 0.5, ArrowDown: at - 0.5, Home: 0.5, End: 5 };
	const next = moves[key];
	return next === undefined ? null : Math.min(5, Math.max(0.5, next));
}

/** The dictionary key and count of the label of a click zone worth `value`. */
export function starLabel(value: number): { key: string; n: number } {
	const n = Math.floor(value);
	const half = value !== n;
	if (n === 0) return { key: 'actions.stars_half', n };
	if (n === 1) return { key: half ? 'actions.stars_one_half' : 'actions.stars_one', n };
	return { key: half ? 'actions.stars_n_half' : 'actions.stars_n', n };
}

/** The label of every click zone in the current language, made once for all the stars shown. */
export const starLabels = derived(t, ($t) => {
	const labels = new Map<number, string>();
	for (const i of STARS) {
		for (const zone of [i - 0.5, i]) {
			const { key, n } = starLabel(zone);
			labels.set(zone, $t(key, { n: String(n) }));
		}
	}
	return labels;
});

let afterSave: (() => void) | null = null;

/**
 * What a saved rating invalidates elsewhere (the view cache's detail entries); set by their
 * owner, the result removes it again if it is still `fn`.
 */
export function setRatingSavedHook(fn: () => void): () => void {
	afterSave = fn;
	return () => {
		if (afterSave === fn) afterSave = null;
	};
}

export function ratingSaved(): void {
	afterSave?.();
}
