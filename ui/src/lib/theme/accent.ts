// Accent colour shades, computed in OKLab/OKLCH from one sRGB colour.

/** The default accent (green); any other six-digit colour is custom. */
export const DEFAULT_ACCENT = '#22c55e';

/** The preset accents in display order, each with its label key. */
export const accentPresets: readonly { color: string; label: string }[] = [
	{ color: '#22c55e', label: 'settings.accent_green' },
	{ color: '#14b8a6', label: 'settings.accent_teal' },
	{ color: '#06b6d4', label: 'settings.accent_cyan' },
	{ color: '#3b82f6', label: 'settings.accent_blue' },
	{ color: '#6366f1', label: 'settings.accent_indigo' },
	{ color: '#a855f7', label: 'settings.accent_purple' },
	{ color: '#ec4899', label: 'settings.accent_pink' },
	{ color: '#ef4444', label: 'settings.accent_red' },
	{ color: '#f97316', label: 'settings.accent_orange' },
	{ color: '#f59e0b', label: 'settings.accent_amber' }
];

export const SHADE_NAMES = ['50', '100', '200', '300', '400', '500', '600', '700', '800', '900', '950'] as const;

// Lightness offset and chroma factor of each shade, in SHADE_NAMES order.
const OFFSETS = [0.259, 0.239, 0.202, 0.148, 0.069, 0, -0.096, -0.196, -0.275, -0.33, -0.457];
const CHROMA = [0.08, 0.2, 0.38, 0.68, 0.95, 1, 0.89, 0.7, 0.54, 0.43, 0.3];

/** The twelve custom properties an accent sets on the root element. */
export const ACCENT_PROPERTIES: readonly string[] = [...SHADE_NAMES.map((s) => `--acc-${s}`), '--acc-on'];

const HEX6 = /^#[0-9a-f]{6}$/i;

/** True for a hash sign and six hexadecimal digits that is not the default green. */
export function isCustomAccent(color: string | null | undefined): color is string {
	return typeof color === 'string' && HEX6.test(color) && color.toLowerCase() !== DEFAULT_ACCENT;
}

type Vec3 = [number, number, number];

const toLinear = (c: number) => (c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4);
const fromLinear = (c: number) => (c <= 0.0031308 ? 12.92 * c : 1.055 * c ** (1 / 2.4) - 0.055);

function linearSrgbToOklab([r, g, b]: Vec3): Vec3 {
	const l = Math.cbrt(0.4122214708 * r + 0.5363325363 * g + 0.0514459929 * b);
	const m = Math.cbrt(0.2119034982 * r + 0.6806995451 * g + 0.1073969566 * b);
	const s = Math.cbrt(0.0883024619 * r + 0.2817188376 * g + 0.6299787005 * b);
	return [
		0.2104542553 * l + 0.793617785 * m - 0.0040720468 * s,
		1.9779984951 * l - 2.428592205 * m + 0.4505937099 * s,
		0.0259040371 * l + 0.7827717662 * m - 0.808675766 * s
	];
}

function oklabToLinearSrgb([L, a, b]: Vec3): Vec3 {
	const l = (L + 0.3963377774 * a + 0.2158037573 * b) ** 3;
	const m = (L - 0.1055613458 * a - 0.0638541728 * b) ** 3;
	const s = (L - 0.0894841775 * a - 1.291485548 * b) ** 3;
	return [
		4.0767416621 * l - 3.3077115913 * m + 0.2309699292 * s,
		-1.2684380046 * l + 2.6097574011 * m - 0.3413193965 * s,
		-0.0041960863 * l - 0.7034186147 * m + 1.707614701 * s
	];
}

function parseHex(hex: string): Vec3 {
	const n = parseInt(hex.slice(1), 16);
	return [(n >> 16) & 255, (n >> 8) & 255, n & 255];
}

/** OKLCH of an sRGB colour written "#rrggbb": lightness, chroma, hue in degrees (0 to 360). */
export function hexToOklch(hex: string): Vec3 {
	const [L, a, b] = linearSrgbToOklab(parseHex(hex).map((v) => toLinear(v / 255)) as Vec3);
	const C = Math.hypot(a, b);
	let h = (Math.atan2(b, a) * 180) / Math.PI;
	if (h < 0) h += 360;
	return [L, C, h];
}

/** OKLab lightness of "#rrggbb". */
export function oklabLightness(hex: string): number {
	return hexToOklch(hex)[0];
}

function oklchToLinear(L: number, C: number, h: number): Vec3 {
	const rad = (h * Math.PI) / 180;
	return oklabToLinearSrgb([L, C * Math.cos(rad), C * Math.sin(rad)]);
}

const outOfGamut = (rgb: Vec3) => rgb.some((c) => c < -0.0001 || c > 1.0001);

/** An OKLCH colour as "#rrggbb": chroma reduced by 8 % steps (at most 24) until it fits sRGB. */
export function oklchToHex(L: number, C: number, h: number): string {
	let chroma = C;
	let rgb = oklchToLinear(L, chroma, h);
	for (let i = 0; i < 24 && outOfGamut(rgb); i++) {
		chroma *= 0.92;
		rgb = oklchToLinear(L, chroma, h);
	}
	return (
		'#' +
		rgb
			.map((c) => {
				const v = Math.floor(fromLinear(Math.min(1, Math.max(0, c))) * 255 + 0.5);
				return v.toString(16).padStart(2, '0');
			})
			.join('')
	);
}

/** Custom property name to colour for `--acc-50` … `--acc-950` and `--acc-on`. */
export function accentShades(color: string): Record<string, string> {
	const hex = color.toLowerCase();
	const [L, C, h] = hexToOklch(hex);
	const out: Record<string, string> = {};
	SHADE_NAMES.forEach((name, i) => {
		const o = OFFSETS[i];
		if (o === 0) {
			out[`--acc-${name}`] = hex;
			return;
		}
		const lightness = o >= 0 ? L + o * ((0.985 - L) / 0.259) : L + o * ((L - 0.2) / 0.457);
		out[`--acc-${name}`] = oklchToHex(lightness, C * CHROMA[i], h);
	});
	out['--acc-on'] = oklabLightness(out['--acc-600']) >= 0.6 ? oklchToHex(0.18, 0.04, h) : '#ffffff';
	return out;
}
