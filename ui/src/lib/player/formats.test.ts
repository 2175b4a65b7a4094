import { describe, expect, it } from 'vitest';
import {
	barYear,
	convertedRate,
	formatBadge,
	formatBitrate,
	miniResolution,
	shownTitle,
	sizeMegabytes,
	speedDuration,
	stripResolution,
	stripSize
} from './formats';
import { translator } from '$lib/i18n/dictionary';

describe('status strip formats', () => {
	it.each([
		['DSF', 2_822_400, 'DSD64'],
		['dff', 5_644_800, 'DSD128'],
		['DSF', 45_158_400, 'DSD1024'],
		['DSF', 1_000_000, 'DSD'],
		['flac', 96_000, 'FLAC'],
		['MP3', 44_100, 'MP3']
	])('badge of %s at %d Hz is %s', (format, rate, badge) => {
		expect(formatBadge(format, rate)).toBe(badge);
	});

	it.each([
		['DSF', 1, 2_822_400, 'fr', '2,82 MHz'],
		['FLAC', 24, 96_000, 'fr', '24 bit · 96 kHz'],
		['FLAC', 16, 44_100, 'fr', '16 bit · 44,1 kHz'],
		['FLAC', 16, 44_100, 'en', '16 bit · 44.1 kHz'],
		['MP3', 0, 48_000, 'fr', '48 kHz']
	])('resolution of %s %d bit %d Hz (%s) is %s', (format, bits, rate, locale, text) => {
		expect(stripResolution(format, bits, rate, locale)).toBe(text);
	});

	it('shows the converted rate only when the path changes it', () => {
		expect(convertedRate({ output_sample_rate: 48_000, intermediate_pcm_rate: null }, 96_000, 'fr')).toBe('48 kHz');
		expect(convertedRate({ output_sample_rate: 96_000, intermediate_pcm_rate: null }, 96_000, 'fr')).toBeNull();
		expect(convertedRate({ output_sample_rate: 176_400, intermediate_pcm_rate: 352_800 }, 2_822_400, 'fr')).toBe('352,8 kHz');
		expect(convertedRate(null, 96_000, 'fr')).toBeNull();
	});

	it.each([
		[1411, 'fr', '1,4 Mb/s'],
		[1411, 'en', '1.4 Mb/s'],
		[320, 'fr', '320 kb/s'],
		[999.6, 'fr', '1000 kb/s'],
		[0, 'fr', '']
	])('bitrate %d kb/s (%s) is "%s"', (kbps, locale, text) => {
		expect(formatBitrate(kbps, locale)).toBe(text);
	});

	it.each([
		[300_000, 'fr', '293 Ko'],
		[300_000, 'en', '293 KB'],
		[4_718_592, 'fr', '5 Mo'],
		[4_718_592, 'en', '5 MB'],
		[1_048_576, 'de', '1 MB'],
		[0, 'fr', '']
	])('size %d (%s) is "%s"', (bytes, locale, text) => {
		expect(stripSize(bytes, locale, translator(locale))).toBe(text);
	});

	it('rounds the size to whole mebibytes', () => {
		expect(sizeMegabytes(4_718_592)).toBe(5);
		expect(sizeMegabytes(1_048_575)).toBe(1);
		expect(sizeMegabytes(0)).toBe(0);
	});

	it.each([
		['FLAC', 24, 96_000, '24/96'],
		['FLAC', 16, 44_100, '16/44,1'],
		['MP3', 0, 44_100, '44,1 kHz'],
		['DSF', 1, 2_822_400, '2,82 MHz']
	])('mini resolution of %s %d/%d is %s', (format, bits, rate, text) => {
		expect(miniResolution(format, bits, rate, 'fr')).toBe(text);
	});
});

describe('bar texts', () => {
	it.each([
		['1999', '1999'],
		['0999-2003', '2003'],
		['Recorded 3000, released 1975', '1975'],
		['abc', ''],
		[null, '']
	])('year of %s is "%s"', (tag, year) => {
		expect(barYear(tag)).toBe(year);
	});

	it('titles a file by its tag, else its file name', () => {
		expect(shownTitle(' Song ', '/m/a.flac')).toBe('Song');
		expect(shownTitle('', '/m/01 - Intro.flac')).toBe('01 - Intro');
		expect(shownTitle(undefined, null)).toBeNull();
	});

	it.each([
		[10, '1 min'],
		[150, '3 min'],
		[3540, '59 min'],
		[3600, '1 h 00'],
		[3900, '1 h 05']
	])('speed duration of %d s is %s', (s, text) => {
		expect(speedDuration(s)).toBe(text);
	});
});
