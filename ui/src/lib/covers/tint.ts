// The tint of a cover for the glow behind detail pages and the player: the chroma-weighted mean
// hue of its pixels in OKLab, and how strongly coloured it is, read from a 32 × 32 copy.

export interface Tint {
	/** Hue in degrees, 0–359. */
	h: number;
	/** Strength, 0–1. */
	s: number;
}

export const TINT_SIDE = 32;
/** Hue and strength used without a cover or until its tint is known. */
export const DEFAULT_TINT: Tint = { h: 150, s: 0 };

const MIN_LIGHTNESS = 0.18;
const MAX_LIGHTNESS = 0.96;
const PIXELS = TINT_SIDE * TINT_SIDE;
// The OKLab matrices leave greys a chroma of about 1e-8 rather than 0: below this a pixel is neutral.
const NEUTRAL_CHROMA = 1e-6;

function linear(c: number): number {
	const v = c / 255;
	return v <= 0.04045 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4;
}

/** OKLab [L, a, b] of one sRGB pixel. */
export function oklab(r: number, g: number, b: number): [number, number, number] {
	const lr = linear(r);
	const lg = linear(g);
	const lb = linear(b);
	const l = Math.cbrt(0.4122214708 * lr + 0.5363325363 * lg + 0.0514459929 * lb);
	const m = Math.cbrt(0.2119034982 * lr + 0.6806995451 * lg + 0.1073969566 * lb);
	const s = Math.cbrt(0.0883024619 * lr + 0.2817188376 * lg + 0.6299787005 * lb);
	return [
		0.2104542553 * l + 0.793617785 * m - 0.0040720468 * s,
		1.9779984951 * l - 2.428592205 * m + 0.4505937099 * s,
		0.0259040371 * l + 0.7827717662 * m - 0.808675766 * s
	];
}

/** The tint of RGBA bytes (alpha ignored); pixels too dark or too light do not count. */
export function tintOfPixels(rgba: ArrayLike<number>): Tint {
	let sa = 0;
	let sb = 0;
	let sw = 0;
	for (let i = 0; i + 3 < rgba.length; i += 4) {
		const [L, a, b] = oklab(rgba[i], rgba[i + 1], rgba[i + 2]);
		if (L < MIN_LIGHTNESS || L > MAX_LIGHTNESS) continue;
		const w = a * a + b * b;
		if (w < NEUTRAL_CHROMA * NEUTRAL_CHROMA) continue;
		sa += a * w;
		sb += b * w;
		sw += w;
	}
	if (sw === 0) return { h: 0, s: 0 };
	let hue = (Math.atan2(sb, sa) * 180) / Math.PI;
	if (hue < 0) hue += 360;
	const meanChroma = Math.hypot(sa, sb) / sw;
	const coverage = Math.min(1, sw / PIXELS / 0.004);
	return { h: Math.round(hue) % 360, s: Math.min(1, (meanChroma / 0.1) * coverage) };
}

const tints = new Map<string, Promise<Tint | null>>();

function load(url: string): Promise<Tint | null> {
	return new Promise((resolve) => {
		const img = new Image();
		// The asset scheme answers our origin with CORS, so the canvas stays readable.
		img.crossOrigin = 'anonymous';
		img.onload = () => {
			try {
				const canvas = document.createElement('canvas');
				canvas.width = TINT_SIDE;
				canvas.height = TINT_SIDE;
				const context = canvas.getContext('2d', { willReadFrequently: true });
				if (!context) return resolve(null);
				context.drawImage(img, 0, 0, TINT_SIDE, TINT_SIDE);
				resolve(tintOfPixels(context.getImageData(0, 0, TINT_SIDE, TINT_SIDE).data));
			} catch (e) {
				console.warn('[pochette] teinte illisible :', url, e);
				resolve(null);
			}
		};
		img.onerror = () => resolve(null);
		img.src = url;
	});
}

/** The tint of the image at `url`, or nothing when it cannot be read; kept by URL. */
export function coverTint(url: string): Promise<Tint | null> {
	let entry = tints.get(url);
	if (!entry) tints.set(url, (entry = load(url)));
	return entry;
}

/** The custom properties `--ah` and `--as` of a tint, the default without one. */
export function tintVars(tint: Tint | null | undefined): string {
	const { h, s } = tint ?? DEFAULT_TINT;
	return `--ah: ${h}; --as: ${s};`;
}
