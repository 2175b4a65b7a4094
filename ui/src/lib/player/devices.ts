// Output devices in words: a short name, a detail line and an icon from the raw system name,
// the best format a device declares and its quality tier, and the rate format of device lists.
import { formatNumber } from '$lib/i18n/format';

/** An output device as `get_output_devices` answers it. */
export interface OutputDevice {
	name: string;
	displayName: string;
	manufacturer?: string | null;
	driver?: string | null;
	isDefault?: boolean;
	sampleRates?: number[];
	sampleFormats?: string[];
	maxChannels?: number | null;
	minBufferFrames?: number | null;
	maxBufferFrames?: number | null;
	isHires?: boolean;
	bus?: string | null;
	isSelected?: boolean;
}

export type DeviceIcon = 'screen' | 'headphones' | 'speaker';

export interface DeviceName {
	short: string;
	detail: string;
	icon: DeviceIcon;
}

const GENERIC = new Set([
	'haut-parleur',
	'haut-parleurs',
	'speaker',
	'speakers',
	'casque',
	'casques',
	'casque audio',
	'casques audio',
	'headphone',
	'headphones',
	'headset',
	'écouteurs',
	'earphones',
	'lautsprecher',
	'kopfhörer',
	'altavoces',
	'auriculares',
	'altoparlanti',
	'cuffie',
	'auricolari'
]);

const HEADPHONE_WORDS = ['casque', 'headphone', 'headset', 'écouteur', 'earphone', 'kopfhörer', 'auricular', 'cuffi', 'auricolar'];

/** The name and the detail of a raw name: final parentheses, else the first ", ". */
function splitName(raw: string): { name: string; detail: string } {
	const text = raw.trim();
	let name = text;
	let detail = '';
	if (text.endsWith(')')) {
		// The outermost final parentheses: walk back to the bracket that opens the last one.
		let depth = 0;
		for (let i = text.length - 1; i >= 0; i--) {
			if (text[i] === ')') depth++;
			else if (text[i] === '(' && --depth === 0) {
				name = text.slice(0, i).trim();
				detail = text.slice(i + 1, -1).trim();
				break;
			}
		}
	} else if (text.includes(', ')) {
		const at = text.indexOf(', ');
		name = text.slice(0, at).trim();
		detail = text.slice(at + 2).trim();
	}
	return { name, detail: detail.replace(/^\d+-\s*/, '') };
}

function connection(raw: string, bus: string | null | undefined): string | null {
	const low = raw.toLowerCase();
	if (/hdmi|displayport/.test(low) || /(nvidia|amd|ati|intel\(r\)) (high definition audio|display audio)/.test(low)) return 'HDMI';
	if (/digital output|spdif|s\/pdif|optical|optique/.test(low)) return 'S/PDIF';
	const b = (bus ?? '').toUpperCase();
	if (b.startsWith('BTH')) return 'Bluetooth';
	if (b === 'USB' || low.includes('usb')) return 'USB';
	return null;
}

/** The short name, detail line and icon of a device. */
export function shortName(device: Pick<OutputDevice, 'displayName' | 'name' | 'manufacturer' | 'driver' | 'bus'>): DeviceName {
	const raw = device.displayName || device.name || '';
	const split = splitName(raw);
	let short = split.name;
	let base: string;
	if (GENERIC.has(split.name.toLowerCase()) && split.detail) {
		short = split.detail;
		base = split.name;
	} else {
		base = split.detail || device.manufacturer || device.driver || '';
	}
	const label = connection(raw, device.bus);
	const detail = label && !base.toLowerCase().includes(label.toLowerCase()) ? (base ? `${base} · ${label}` : label) : base;
	const namePart = split.name.toLowerCase();
	const icon: DeviceIcon = label === 'HDMI' ? 'screen' : HEADPHONE_WORDS.some((w) => namePart.includes(w)) ? 'headphones' : 'speaker';
	return { short, detail, icon };
}

export interface BestFormat {
	rate: number | null;
	bits: number | null;
	channels: number | null;
}

/** The highest rate, the largest bit depth and the channel count a device declares. */
export function bestFormat(device: Pick<OutputDevice, 'sampleRates' | 'sampleFormats' | 'maxChannels'>): BestFormat {
	const rates = device.sampleRates ?? [];
	let bits: number | null = null;
	for (const f of device.sampleFormats ?? []) {
		const n = /^\d+/.exec(f.trim());
		if (n) bits = Math.max(bits ?? 0, Number(n[0]));
	}
	return { rate: rates.length > 0 ? rates[rates.length - 1] : null, bits, channels: device.maxChannels ?? null };
}

export type Tier = 'cd' | 'hires' | 'ultra';

/** The quality tier of a rate and bit depth. */
export function deviceTier(rate: number | null | undefined, bits?: number | null): Tier | null {
	if (!rate) return null;
	if (rate < 88_200 || (bits != null && bits < 24)) return 'cd';
	if (rate >= 352_800) return 'ultra';
	return 'hires';
}

export type Tone = 'neutral' | 'amber' | 'purple';

/** The label key and tone of a tier. */
export const TIER_LOOKS: Readonly<Record<Tier, { label: string; tone: Tone }>> = {
	cd: { label: 'settings.audio_devices_rate_cd', tone: 'neutral' },
	hires: { label: 'settings.audio_devices_rate_hires', tone: 'amber' },
	ultra: { label: 'settings.audio_devices_rate_dsd_pcm', tone: 'purple' }
};

/** A rate of device lists: MHz with two decimals, kHz whole or with one decimal. */
export function formatListRate(rate: number, locale: string): string {
	if (rate >= 1_000_000) return `${formatNumber(rate / 1_000_000, locale, { minimumFractionDigits: 2, maximumFractionDigits: 2 })} MHz`;
	const khz = rate / 1000;
	const digits = Number.isInteger(khz) ? 0 : 1;
	return `${formatNumber(khz, locale, { minimumFractionDigits: digits, maximumFractionDigits: digits })} kHz`;
}

/** The active display name after a listing: the selected device, else the previous one still there, else the default. */
export function activeAfterRefresh(devices: readonly OutputDevice[], previous: string | null): string | null {
	const selected = devices.find((d) => d.isSelected);
	if (selected) return selected.displayName;
	if (previous && devices.some((d) => d.displayName === previous)) return previous;
	return devices.find((d) => d.isDefault)?.displayName ?? null;
}

/** The device a report names: by raw or display name. */
export const deviceNamed = (devices: readonly OutputDevice[], name: string | null | undefined): OutputDevice | undefined =>
	name ? devices.find((d) => d.name === name || d.displayName === name) : undefined;
