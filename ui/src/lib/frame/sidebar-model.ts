// The sidebar's rules that need no component: the order of its sections, the moves of the
// organise mode, the colours of pins and of the profile badge.
import { titleHue } from '$lib/stores/pins';

/** The sidebar's sections in their default order. */
export const SIDEBAR_SECTIONS = ['playlists', 'online', 'pins'] as const;
export type SidebarSection = (typeof SIDEBAR_SECTIONS)[number];

const isSection = (v: unknown): v is SidebarSection =>
	typeof v === 'string' && (SIDEBAR_SECTIONS as readonly string[]).includes(v);

/**
 * `sidebar_order` as the full section order: the known keys in their stored order (each once),
 * then the known keys it lacks in default order. An unreadable value counts as an empty list.
 */
export function parseSidebarOrder(value: string | null | undefined): SidebarSection[] {
	let parsed: unknown;
	try {
		parsed = JSON.parse(value ?? '');
	} catch {
		parsed = [];
	}
	const stored = Array.isArray(parsed) ? parsed.filter(isSection) : [];
	const order = [...new Set(stored)];
	for (const key of SIDEBAR_SECTIONS) if (!order.includes(key)) order.push(key);
	return order;
}

/** The sections of `order` that are shown, in that order. */
export function shownSections(order: readonly SidebarSection[], shown: Readonly<Record<SidebarSection, boolean>>): SidebarSection[] {
	return order.filter((key) => shown[key]);
}

/**
 * Moves the shown section at `from` to the place of the shown section at `to` (indices in
 * `shown`): it leaves the full order and goes back in at the target's index, one further when
 * it moved downwards. Hidden sections keep their places relative to the others.
 */
export function moveSection(
	order: readonly SidebarSection[],
	shown: readonly SidebarSection[],
	from: number,
	to: number
): SidebarSection[] {
	const moved = shown[from];
	const target = shown[to];
	if (moved === undefined || target === undefined || from === to) return [...order];
	const rest = order.filter((key) => key !== moved);
	const at = rest.indexOf(target) + (to > from ? 1 : 0);
	rest.splice(at, 0, moved);
	return rest;
}

/** `list` with the item at `from` moved to index `to`. */
export function moveEntry<T>(list: readonly T[], from: number, to: number): T[] {
	const out = [...list];
	if (from < 0 || from >= out.length || to < 0 || to >= out.length || from === to) return out;
	const [item] = out.splice(from, 1);
	out.splice(to, 0, item);
	return out;
}

// The hue (0–359) of a title is the pin store's.
export { titleHue };

/** The colour square of a pin without cover. */
export const hueColor = (title: string): string => `oklch(0.62 0.12 ${titleHue(title)})`;

/** The letter colour on a profile colour: dark on a light colour, white otherwise or when unreadable. */
export function badgeTextColor(color: string | null | undefined): string {
	const m = /^#?([0-9a-f]{6})$/i.exec(color ?? '');
	if (!m) return '#ffffff';
	const n = parseInt(m[1], 16);
	const luminance = (0.299 * ((n >> 16) & 255) + 0.587 * ((n >> 8) & 255) + 0.114 * (n & 255)) / 255;
	return luminance > 0.55 ? '#04140a' : '#ffffff';
}

/** Progress of a scan in whole percent (at most 100); null without a total. */
export function scanPercent(current: number, total: number): number | null {
	if (!(total > 0)) return null;
	return Math.min(100, (current * 100) / total);
}

/** A folder of `get_library_dirs` as the scan line reads it. */
export interface FolderScan {
	is_active: boolean;
	scan_status: string;
}

/** What the footer's scan line tells. */
export type ScanLine = 'scanning' | 'stopped' | 'scanned' | 'never';

/**
 * A scan under way first; else "stopped" when an active folder's last scan did not reach its
 * end (status "cancelled": stopped by the user, or cut off by the end of the program, which the
 * backend reports so); else the time of the last scan, or never.
 */
export function scanLine(scanning: boolean, dirs: readonly FolderScan[] | null | undefined, lastScan: string | null): ScanLine {
	if (scanning) return 'scanning';
	if (Array.isArray(dirs) && dirs.some((d) => d?.is_active && d.scan_status === 'cancelled')) return 'stopped';
	return lastScan ? 'scanned' : 'never';
}

/**
 * The section keys shown in the library sections chooser after switching `key`: off removes it
 * (never the last one), on adds it in canonical order.
 */
export function toggleLibraryTab<T extends string>(canonical: readonly T[], shown: readonly T[], key: T, on: boolean): T[] {
	if (!on) return shown.length <= 1 ? [...shown] : shown.filter((k) => k !== key);
	const set = new Set([...shown, key]);
	return canonical.filter((k) => set.has(k));
}
