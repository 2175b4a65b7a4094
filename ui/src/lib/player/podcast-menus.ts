// The rules of the chapter and speed menus of podcast episodes.
import type { Chapter } from '$lib/stores/chapters';
import { formatNumber } from '$lib/i18n/format';
import { speedDuration } from './formats';

export const SPEED_MIN = 0.5;
export const SPEED_MAX = 3;
export const SPEED_STEP = 0.05;

/** A speed clamped to 0.5–3 and rounded to two decimals. */
export function clampSpeed(speed: number): number {
	const s = Math.min(SPEED_MAX, Math.max(SPEED_MIN, Number(speed) || 1));
	return Math.round(s * 100) / 100;
}

/** "−" and "+": one step slower or faster, clamped. */
export const slower = (speed: number): number => clampSpeed(speed - SPEED_STEP);
export const faster = (speed: number): number => clampSpeed(speed + SPEED_STEP);

/** Whether "−" or "+" can still change the speed. */
export const canSlower = (speed: number): boolean => speed > SPEED_MIN + 1e-9;
export const canFaster = (speed: number): boolean => speed < SPEED_MAX - 1e-9;

/** True when `speed` is the step `step` (within 0.01). */
export const isStep = (speed: number, step: number): boolean => Math.abs(speed - step) < 0.01 + 1e-9;

/** The speed menu's times: what is left at this speed, and the time saved once it reaches 60 s. */
export interface SpeedTimes {
	left: string;
	saved: string | null;
}

/** Null when no time remains. */
export function speedTimes(remaining: number, speed: number): SpeedTimes | null {
	if (!(remaining > 0) || !(speed > 0)) return null;
	const atSpeed = remaining / speed;
	const saved = remaining - atSpeed;
	return { left: speedDuration(atSpeed), saved: saved >= 60 ? speedDuration(saved) : null };
}

/** The button's text: the speed with at most two decimals, then "×". */
export const speedLabel = (speed: number, locale: string): string => `${formatNumber(speed, locale, { maximumFractionDigits: 2 })}×`;

/** Whether "previous chapter" is offered: not on the first chapter (or none) while under 3 s. */
export function canPreviousChapter(current: number, position: number): boolean {
	return !(current <= 0 && position < 3);
}

/**
 * Where "previous chapter" goes: more than 3 s into the current chapter, its start; else the
 * previous chapter's start, the first at the least; 0 without chapters.
 */
export function previousChapterStart(list: readonly Chapter[], current: number, position: number): number {
	if (list.length === 0) return 0;
	if (current >= 0 && position - list[current].start > 3) return list[current].start;
	return list[Math.max(0, current - 1)].start;
}

/** The next chapter's start, or null on the last one. */
export function nextChapterStart(list: readonly Chapter[], current: number): number | null {
	const next = list[current + 1];
	return next ? next.start : null;
}

/** The part of chapter `index` already played, 0–1. */
export function chapterFraction(list: readonly Chapter[], index: number, position: number, duration: number): number {
	const chapter = list[index];
	if (!chapter) return 0;
	const end = list[index + 1]?.start ?? duration;
	const length = end - chapter.start;
	if (!(length > 0)) return 0;
	return Math.min(1, Math.max(0, (position - chapter.start) / length));
}

/** Chapter marks of the seek bar in percent of the duration. */
export function chapterMarks(list: readonly Chapter[], duration: number): number[] {
	if (!(duration > 0)) return [];
	return list.map((c) => (c.start / duration) * 100);
}

/** Only http and https addresses are offered as links. */
export function chapterLink(url: string | null | undefined): string | null {
	if (!url) return null;
	try {
		const u = new URL(url);
		return u.protocol === 'http:' || u.protocol === 'https:' ? u.href : null;
	} catch {
		return null;
	}
}
