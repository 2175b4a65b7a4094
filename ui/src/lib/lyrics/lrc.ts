// LRC lyrics: the timed lines of a synced text, and the line playing now.

export interface LyricLine {
	/** Milliseconds from the start. */
	time: number;
	text: string;
}

const OFFSET = /^\[offset:\s*([+-]?\d+)\s*\]$/i;
const TAG = /^\[(ti|ar|al|au|length|by|re|ve):/i;
const STAMP = /\[(\d+):(\d+)(?:[.:](\d+))?\]/g;

function stampMs(minutes: string, seconds: string, fraction: string | undefined): number {
	let ms = Number(minutes) * 60_000 + Number(seconds) * 1_000;
	if (fraction) ms += fraction.length === 3 ? Number(fraction) : Number(fraction.slice(0, 2).padEnd(2, '0')) * 10;
	return ms;
}

/** The lines of an LRC text sorted by time (stable); tag, offset and stampless lines left out. */
export function parseLrc(text: string | null | undefined): LyricLine[] {
	if (!text) return [];
	let offset = 0;
	const lines: LyricLine[] = [];
	for (const raw of text.split(/\r?\n/)) {
		const line = raw.trim();
		if (!line) continue;
		const shift = OFFSET.exec(line);
		if (shift) {
			offset = Number.parseInt(shift[1], 10) || 0;
			continue;
		}
		if (TAG.test(line)) continue;
		const stamps = [...line.matchAll(STAMP)];
		if (stamps.length === 0) continue;
		const last = stamps[stamps.length - 1];
		const words = line.slice(last.index! + last[0].length).trim();
		for (const s of stamps) lines.push({ time: stampMs(s[1], s[2], s[3]), text: words });
	}
	if (offset !== 0) for (const l of lines) l.time = Math.max(0, l.time + offset);
	return lines.map((l, i) => ({ l, i })).sort((a, b) => a.l.time - b.l.time || a.i - b.i).map(({ l }) => l);
}

/** The index of the last line at or before `positionMs`; −1 before the first. */
export function currentLine(lines: readonly LyricLine[], positionMs: number): number {
	let lo = 0;
	let hi = lines.length - 1;
	let found = -1;
	while (lo <= hi) {
		const mid = (lo + hi) >> 1;
		if (lines[mid].time <= positionMs) {
			found = mid;
			lo = mid + 1;
		} else hi = mid - 1;
	}
	return found;
}
