// The texts of the amplifier's display: the volume in seven-segment digits and the tone values.

/** The font's blank digit: as wide as a digit, with no segment lit. */
export const BLANK_DIGIT = '!';

/** The maximum volume the panel uses: 0 or none means 100. */
export function volumeMax(max: number | null | undefined): number {
	return max && max > 0 ? max : 100;
}

/** One decimal with a step below 1, else a whole number; none gives "—". */
export function volumeText(volume: number | null | undefined, step = 1): string {
	if (volume === null || volume === undefined || !Number.isFinite(volume)) return '—';
	return step < 1 ? volume.toFixed(1) : String(Math.round(volume));
}

export interface Digits {
	/** The lit digits, blank digits in front. */
	lit: string;
	/** The unlit "8"s behind them, as wide. */
	unlit: string;
}

/** The volume right-aligned to the width of the maximum's integer part; dashes without a value. */
export function volumeDigits(volume: number | null | undefined, step: number | null | undefined, max: number | null | undefined): Digits {
	const decimal = (step ?? 1) < 1;
	const width = String(Math.trunc(volumeMax(max))).length;
	const unlit = '8'.repeat(width) + (decimal ? '.8' : '');
	if (volume === null || volume === undefined || !Number.isFinite(volume)) {
		return { lit: '-'.repeat(width) + (decimal ? '.-' : ''), unlit };
	}
	const text = volumeText(volume, decimal ? 0.5 : 1);
	const whole = decimal ? text.slice(0, text.indexOf('.')) : text;
	const pad = BLANK_DIGIT.repeat(Math.max(0, width - whole.length));
	return { lit: pad + text, unlit };
}

/** A sign (plus, or the minus sign U+2212), the absolute value and " dB"; zero unsigned. */
export function toneText(value: number): string {
	if (value === 0) return '0 dB';
	return `${value > 0 ? '+' : '\u2212'}${Math.abs(value)} dB`;
}
