import { describe, expect, it } from 'vitest';
import { translator } from '$lib/i18n';
import { chainSteps, profileName } from './chain';
import { activeAfterRefresh, bestFormat, deviceTier, formatListRate, shortName, type OutputDevice } from './devices';
import { fallbackText, formatBadgeRate, type PipelineReport } from './pipeline';

const t = translator('fr');

describe('short name of a device', () => {
	it.each([
		['Speakers (Studio DAC)', {}, 'Studio DAC', 'Speakers', 'speaker'],
		['USB Audio DAC (2- Studio DAC)', {}, 'USB Audio DAC', 'Studio DAC · USB', 'speaker'],
		['Card, HDMI 0', {}, 'Card', 'HDMI 0', 'screen'],
		['NVIDIA High Definition Audio', { manufacturer: 'NVIDIA' }, 'NVIDIA High Definition Audio', 'NVIDIA · HDMI', 'screen'],
		['Haut-parleurs (Realtek)', {}, 'Realtek', 'Haut-parleurs', 'speaker'],
		['Lautsprecher (Realtek)', {}, 'Realtek', 'Lautsprecher', 'speaker'],
		['Altavoces (Realtek)', {}, 'Realtek', 'Altavoces', 'speaker'],
		['Altoparlanti (Realtek)', {}, 'Realtek', 'Altoparlanti', 'speaker'],
		['Casque (Realtek)', {}, 'Realtek', 'Casque', 'headphones'],
		['Kopfhörer (WH-1000)', { bus: 'BTHENUM' }, 'WH-1000', 'Kopfhörer · Bluetooth', 'headphones'],
		['Cuffie (Jabra)', {}, 'Jabra', 'Cuffie', 'headphones'],
		['Headset Earphone', { driver: 'jabra', bus: 'USB' }, 'Headset Earphone', 'jabra · USB', 'headphones'],
		['USB DAC', { driver: 'snd_usb_audio' }, 'USB DAC', 'snd_usb_audio', 'speaker'],
		['Digital Output (Realtek)', {}, 'Digital Output', 'Realtek · S/PDIF', 'speaker'],
		['Optique', {}, 'Optique', 'S/PDIF', 'speaker'],
		['Built-in Audio Analog Stereo', { manufacturer: 'Intel' }, 'Built-in Audio Analog Stereo', 'Intel', 'speaker']
	])('%s', (raw, extra, short, detail, icon) => {
		expect(shortName({ name: raw, displayName: raw, ...extra })).toEqual({ short, detail, icon });
	});
});

describe('best format and tier', () => {
	it.each([
		[{ sampleRates: [44_100, 96_000, 384_000], sampleFormats: ['16-bit', '32-bit float'], maxChannels: 2 }, 384_000, 32, 'ultra', 'Ultra Hi-Res'],
		[{ sampleRates: [44_100, 96_000], sampleFormats: ['16-bit'], maxChannels: 2 }, 96_000, 16, 'cd', 'Qualité CD'],
		[{ sampleRates: [48_000, 192_000], sampleFormats: ['24-bit'], maxChannels: 8 }, 192_000, 24, 'hires', 'Hi-Res'],
		[{ sampleRates: [], sampleFormats: [], maxChannels: null }, null, null, null, null]
	])('%#', (device, rate, bits, tier, label) => {
		const best = bestFormat(device);
		expect([best.rate, best.bits]).toEqual([rate, bits]);
		expect(deviceTier(best.rate, best.bits)).toBe(tier);
		if (label) expect(t(({ cd: 'settings.audio_devices_rate_cd', hires: 'settings.audio_devices_rate_hires', ultra: 'settings.audio_devices_rate_dsd_pcm' } as const)[tier!])).toBe(label);
	});
});

describe('rate formats', () => {
	it.each([
		[44_100, '44,1 kHz', '44,1 kHz'],
		[96_000, '96 kHz', '96 kHz'],
		[2_822_400, '2,82 MHz', '2,82 MHz'],
		[5_644_800, '5,64 MHz', '5,64 MHz'],
		[3_000_000, '3 MHz', '3,00 MHz'],
		[800, '800 Hz', '0,8 kHz']
	])('%d Hz', (rate, badge, list) => {
		expect(formatBadgeRate(rate, 'fr')).toBe(badge);
		expect(formatListRate(rate, 'fr')).toBe(list);
	});
});

describe('active device after a refresh', () => {
	const devices: OutputDevice[] = [
		{ name: 'a', displayName: 'A', isDefault: true },
		{ name: 'b', displayName: 'B' }
	];
	it.each([
		['selected', devices.map((d) => ({ ...d, isSelected: d.name === 'b' })), 'A', 'B'],
		['previous', devices, 'B', 'B'],
		['default', devices, 'Gone', 'A'],
		['none', [{ name: 'b', displayName: 'B' }], null, null]
	])('%s', (_case, list, previous, want) => {
		expect(activeAfterRefresh(list, previous)).toBe(want);
	});
});

const report = (fields: Partial<PipelineReport> = {}): PipelineReport => ({
	backend: 'ALSA exclusive',
	device_name: 'USB Audio DAC (2- Studio DAC)',
	output_sample_rate: 96_000,
	output_channels: 2,
	source_format: 'FLAC',
	source_sample_rate: 96_000,
	source_bits: 24,
	source_channels: 2,
	intermediate_pcm_rate: null,
	dsd_filter_taps: null,
	dsd_decimation: null,
	resampler_active: false,
	bit_perfect: true,
	quality_profile: 'high',
	repli: null,
	...fields
});

describe('chain steps', () => {
	const shape = (r: PipelineReport) => chainSteps(r, t, 'fr').map((s) => [s.kind, s.title, s.sub]);
	it.each([
		['PCM', report(), [
			['source', 'FLAC · 96 kHz · 24 bit', 'Stéréo'],
			['output', 'USB Audio DAC', '96 kHz · Stéréo · ALSA exclusive']
		]],
		['resampled', report({ backend: 'PulseAudio', device_name: 'Kal Sink', output_sample_rate: 48_000, resampler_active: true, bit_perfect: false, output_channels: 6 }), [
			['source', 'FLAC · 96 kHz · 24 bit', 'Stéréo'],
			['resample', '96 kHz → 48 kHz', ''],
			['output', 'Kal Sink', '48 kHz · 5.1 · PulseAudio']
		]],
		['DSD to PCM', report({ source_format: 'DSF', source_sample_rate: 2_822_400, source_bits: 1, intermediate_pcm_rate: 352_800, dsd_filter_taps: 4096, dsd_decimation: 8, resampler_active: true, output_sample_rate: 192_000, source_channels: 1 }), [
			['source', 'DSF · 2,82 MHz · 1 bit', 'Mono'],
			['decode', 'DSD → PCM · 352,8 kHz', 'Filtre Blackman-Harris 4096 taps · ×8'],
			['resample', '352,8 kHz → 192 kHz', ''],
			['output', 'USB Audio DAC', '192 kHz · Stéréo · ALSA exclusive']
		]],
		['DoP', report({ backend: 'ALSA exclusive DoP', source_format: 'DSF', source_sample_rate: 2_822_400, source_bits: 0, output_sample_rate: 176_400, device_name: null }), [
			['source', 'DSF · 2,82 MHz · 1 bit', 'Stéréo'],
			['transport', 'DoP · 176,4 kHz', t('pipeline.dop_transport_hint')],
			['output', '', '176,4 kHz · Stéréo · ALSA exclusive · DoP (DSD natif)']
		]]
	])('%s', (_name, r, steps) => {
		expect(shape(r)).toEqual(steps);
	});

	it('names an exclusive back-end that resamples, and the profiles', () => {
		const r = report({ resampler_active: true, bit_perfect: false, source_sample_rate: 44_100, output_sample_rate: 96_000 });
		expect(fallbackText(r, t, 'fr')).toBe("Le DAC n'accepte pas 44,1 kHz en mode exclusif\u00a0: le son est converti en 96 kHz.");
		expect(chainSteps(report({ backend: '' }), t, 'fr').at(-1)!.sub).toBe('96 kHz · Stéréo · Standard');
		expect([profileName('medium', t), profileName('turbo', t)]).toEqual(['Équilibré', 'turbo']);
	});
});
