import { describe, expect, it } from 'vitest';
import { behindText, isBehind } from './behind';
import { variantLabel, withVariant } from './actions';
import { localLogo } from './logo';
import { cardSubtitle, sameStation, stationOf, type SavedStation } from './types';

describe('behindText', () => {
	it.each([
		[0, null],
		[2, null],
		[2.4, null],
		[2.6, '\u22123 s'],
		[3, '\u22123 s'],
		[59.4, '\u221259 s'],
		[60, '\u22121:00'],
		[65, '\u22121:05'],
		[1800, '\u221230:00']
	])('%s s behind → %s', (secs, text) => {
		expect(behindText(secs)).toBe(text);
		expect(isBehind(secs)).toBe(text !== null);
	});
});

describe('cardSubtitle', () => {
	it.each([
		[{ tags: ['jazz', 'blues', 'soul'], codec: 'MP3', bitrate: 128 }, 'Jazz · Blues'],
		[{ tags: ['', 'news'], codec: null, bitrate: null }, 'News'],
		[{ tags: [], codec: 'AAC', bitrate: 64 }, 'AAC · 64 kbit/s'],
		[{ tags: [], codec: null, bitrate: 96 }, '96 kbit/s'],
		[{ tags: [], codec: 'OGG', bitrate: 0 }, 'OGG'],
		[{ tags: [], codec: null, bitrate: null }, '\u00a0']
	])('%j → %s', (station, text) => expect(cardSubtitle(station)).toBe(text));
});

const saved: SavedStation = {
	id: 4,
	uuid: 'u-1',
	name: 'FIP',
	stream_url: 'https://icecast.example/fip.mp3',
	homepage: 'https://fip.example',
	favicon_url: 'https://fip.example/logo.png',
	logo_path: '/data/logos/fip.png',
	country_code: 'FR',
	tags: 'jazz,,eclectic, ',
	codec: 'MP3',
	bitrate: 128,
	reduced_quality: true,
	position: 0
};

describe('stations', () => {
	it('converts a saved station: favicon from favicon_url, tags split without empty parts', () => {
		expect(stationOf(saved)).toEqual({
			uuid: 'u-1',
			name: 'FIP',
			stream_url: 'https://icecast.example/fip.mp3',
			homepage: 'https://fip.example',
			favicon: 'https://fip.example/logo.png',
			country_code: 'FR',
			tags: ['jazz', 'eclectic'],
			codec: 'MP3',
			bitrate: 128,
			reduced_quality: true
		});
	});

	it.each([
		['same uuid, other streams', { uuid: 'a', stream_url: 'x' }, { uuid: 'a', stream_url: 'y' }, true],
		['other uuids, same stream', { uuid: 'a', stream_url: 'x' }, { uuid: 'b', stream_url: 'x' }, true],
		['one uuid missing, same stream', { uuid: null, stream_url: 'x' }, { uuid: 'b', stream_url: 'x' }, true],
		['empty uuids, other streams', { uuid: '', stream_url: 'x' }, { uuid: '', stream_url: 'y' }, false],
		['other uuids, other streams', { uuid: 'a', stream_url: 'x' }, { uuid: 'b', stream_url: 'y' }, false]
	])('%s', (_, a, b, same) => expect(sameStation(a, b)).toBe(same));
});

describe('stream choices and logos', () => {
	it.each([
		[{ stream_url: 'a', codec: 'AAC', bitrate: 64, reduced_quality: true }, 'AAC · 64 kbit/s'],
		[{ stream_url: 'a', codec: null, bitrate: 128, reduced_quality: false }, '? · 128 kbit/s'],
		[{ stream_url: 'a', codec: 'MP3', bitrate: null, reduced_quality: false }, 'MP3']
	])('labels %j as %s', (variant, label) => expect(variantLabel(variant)).toBe(label));

	it('plays a variant in place of the own stream, without the list', () => {
		const variant = { stream_url: 'https://icecast.example/fip.aac', codec: 'AAC', bitrate: 48, reduced_quality: true };
		const played = withVariant({ ...stationOf(saved), variants: [variant] }, variant);
		expect(played).toEqual({ ...stationOf(saved), ...variant });
		expect('variants' in played).toBe(false);
	});

	it.each([
		['/data/logos/fip.png', '/data/logos/fip.png'],
		['C:\\Users\\me\\logos\\fip.png', 'C:\\Users\\me\\logos\\fip.png'],
		['https://fip.example/logo.png', null],
		['data:image/png;base64,AAAA', null],
		['', null],
		[null, null]
	])('keeps %s as a local logo: %s', (path, local) => expect(localLogo(path)).toBe(local));
});
