import { describe, expect, it } from 'vitest';
import { deviceChips, formatPreamp, qualityHost, showsLastTrack } from './audio-settings';

describe('formatPreamp', () => {
	const cases: [number, string][] = [
		[1.5, '+1.5 dB'],
		[0, '0.0 dB'],
		[-0, '0.0 dB'],
		[-3, '-3.0 dB'],
		[15, '+15.0 dB'],
		[-15, '-15.0 dB'],
		[0.5, '+0.5 dB'],
		[2.25, '+2.3 dB'],
		[Number.NaN, '0.0 dB']
	];
	for (const [db, want] of cases) it(`${db} reads ${want}`, () => expect(formatPreamp(db)).toBe(want));
});

describe('deviceChips', () => {
	it('the best rate, the depth and the channels, each when known', () => {
		expect(deviceChips({ rate: 384_000, bits: 32, channels: 2 }, 'fr')).toEqual(['384 kHz', '32 bit', '2 ch']);
		expect(deviceChips({ rate: 44_100, bits: null, channels: 8 }, 'en')).toEqual(['44.1 kHz', '8 ch']);
		expect(deviceChips({ rate: null, bits: null, channels: null }, 'fr')).toEqual([]);
	});
});

describe('qualityHost', () => {
	const t = (key: string, values?: Record<string, string | number>) => `${key}${values ? JSON.stringify(values) : ''}`;
	it('names the virtual machine, else a native one', () => {
		expect(qualityHost({ virt_kind: 'kvm' }, t)).toBe('settings.audio_quality_host_vm_short{"kind":"kvm"}');
		expect(qualityHost({ virt_kind: null }, t)).toBe('settings.audio_quality_host_native_short');
	});
});

describe('showsLastTrack', () => {
	const cases: [{ wasapi_exclusive?: string; dsd_dop?: string }, string | null, boolean][] = [
		[{ wasapi_exclusive: 'true', dsd_dop: 'false' }, 'repli', true],
		[{ wasapi_exclusive: 'false', dsd_dop: 'true' }, 'repli', true],
		[{ wasapi_exclusive: 'false', dsd_dop: 'false' }, 'repli', false],
		[{ wasapi_exclusive: 'true', dsd_dop: 'true' }, null, false]
	];
	for (const [settings, fallback, want] of cases) {
		it(`${JSON.stringify(settings)} with ${fallback ?? 'no reason'}: ${want}`, () => expect(showsLastTrack(settings, fallback)).toBe(want));
	}
});
