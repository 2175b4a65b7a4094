import { describe, expect, it } from 'vitest';
import { installFakePage, settle } from '$lib/testing/fake-page';
import { get } from 'svelte/store';
import { translator } from '$lib/i18n';
import { badgeKind, badgeLook, fallbackText, formatBadgeRate, playbackPipelineStore, startPipelineListener, type PipelineReport } from './pipeline';

const report = (fields: Partial<PipelineReport> = {}): PipelineReport => ({
	backend: 'ALSA exclusive',
	device_name: 'USB DAC',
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

describe('badge kind', () => {
	it.each([
		['bit-perfect at 100', report(), 100, 'bit-perfect'],
		['bit-perfect at 99', report(), 99, 'exclusive'],
		['DoP', report({ backend: 'ALSA exclusive DoP', source_format: 'DSF' }), 40, 'dop'],
		['DSD to PCM', report({ intermediate_pcm_rate: 352_800, bit_perfect: false }), 100, 'dsd'],
		['resampled', report({ resampler_active: true, bit_perfect: false }), 100, 'resampled'],
		['exclusive', report({ bit_perfect: false }), 100, 'exclusive'],
		['shared', report({ backend: 'PulseAudio', bit_perfect: false }), 100, 'shared']
	])('%s', (_name, r, volume, kind) => {
		expect(badgeKind(r, volume)).toBe(kind);
	});

	it('has none without a report, and a look for each kind', () => {
		expect(badgeKind(null)).toBeNull();
		expect(badgeLook('dop')).toEqual({ label: 'pipeline.badge_dop', description: 'pipeline.dop_desc', tint: 'violet' });
		expect(badgeLook('shared').tint).toBe('neutral');
	});
});

describe('fallback text', () => {
	const t = translator('fr');
	it('reads the fallback code, else explains an exclusive resampling', () => {
		expect(fallbackText(report({ repli: 'appareil_occupe' }), t, 'fr')).toBe(
			'Une autre application occupe le DAC\u00a0: lecture en mode partagé.'
		);
		expect(fallbackText(report({ repli: 'dop_refuse' }), t, 'fr')).toBe(
			"Le DAC n'accepte pas le DSD natif (DoP)\u00a0: le DSD est converti en PCM."
		);
		expect(fallbackText(report({ resampler_active: true, source_sample_rate: 192_000, output_sample_rate: 48_000 }), t, 'fr')).toBe(
			"Le DAC n'accepte pas 192 kHz en mode exclusif\u00a0: le son est converti en 48 kHz."
		);
		expect(fallbackText(report({ backend: 'PulseAudio', resampler_active: true }), t, 'fr')).toBeNull();
		expect(fallbackText(report(), t, 'fr')).toBeNull();
	});

	it.each([
		[2_822_400, '2,82 MHz'],
		[44_100, '44,1 kHz'],
		[88_200, '88,2 kHz'],
		[800, '800 Hz']
	])('badge rate %d is %s', (rate, text) => {
		expect(formatBadgeRate(rate, 'fr')).toBe(text);
	});
});

describe('pipeline listener', () => {
	it('keeps the last report', async () => {
		const page = installFakePage();
		const stop = await startPipelineListener();
		page.emit('playback-pipeline', report({ device_name: 'A' }));
		page.emit('playback-pipeline', report({ device_name: 'B' }));
		await settle();
		expect(get(playbackPipelineStore)?.device_name).toBe('B');
		stop();
	});
});
