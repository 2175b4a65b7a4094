// A genre's colours: its hue from the name, its accent and the gradients that stand in for
// missing covers in a four-cover mosaic.
import { titleHue } from '$lib/stores/pins';

/** The hue (0–359) of a genre name. */
export function genreHue(name: string): number {
	return titleHue(name);
}

/** The genre's accent colour. */
export function genreAccent(hue: number): string {
	return `oklch(0.7 0.17 ${hue})`;
}

const round = (n: number) => Math.round(n * 100) / 100;

/** The gradient of mosaic slot `slot` (0–3) lacking a cover; grey when `neutral`. */
export function genreGradient(hue: number, slot: number, neutral = false): string {
	const h = (((hue + 23 * slot) % 360) + 360) % 360;
	const chroma = (c: number) => (neutral ? 0 : c);
	return `linear-gradient(${135 + 40 * slot}deg, oklch(${round(0.55 - 0.06 * slot)} ${chroma(0.1)} ${h}), oklch(0.2 ${chroma(0.04)} ${h}))`;
}
