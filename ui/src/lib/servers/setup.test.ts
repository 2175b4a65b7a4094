import { describe, expect, it } from 'vitest';
import {
	credentialsOf,
	foldersToAdd,
	missingCredentials,
	probeError,
	qualityChoices,
	qualityOf,
	serverLine,
	summaryLine,
	transcodedLabel,
	transcodeOf,
	type AuthMode,
	type CredentialForm,
	type Kind,
	type ProbeResult
} from './setup';

const form = (kind: Kind, mode: AuthMode, blank: keyof CredentialForm | null = null): CredentialForm => {
	const full: CredentialForm = { kind, mode, url: ' http://h:4533 ', username: ' ana ', password: ' pw ', apiKey: ' key ' };
	return blank ? { ...full, [blank]: blank === 'url' ? '  ' : '' } : full;
};

describe('missing credentials', () => {
	it.each([
		['subsonic', 'password', null, false],
		['subsonic', 'password', 'username', true],
		['subsonic', 'password', 'password', true],
		['subsonic', 'password', 'apiKey', false],
		['subsonic', 'key', null, false],
		['subsonic', 'key', 'apiKey', true],
		['subsonic', 'key', 'username', false],
		['subsonic', 'key', 'password', false],
		['jellyfin', 'password', null, false],
		['jellyfin', 'password', 'username', true],
		['jellyfin', 'password', 'password', false],
		['jellyfin', 'key', 'apiKey', true],
		['jellyfin', 'key', 'username', true],
		['jellyfin', 'key', 'password', false],
		['dlna', 'password', 'username', false],
		['dlna', 'password', 'password', false],
		['dlna', 'key', 'apiKey', false]
	] as const)('%s in %s mode without %s: %s', (kind, mode, blank, missing) => {
		expect(missingCredentials(form(kind, mode, blank))).toBe(missing);
		expect(probeError(form(kind, mode, blank))).toBe(missing ? 'servers.fill_fields' : null);
	});

	it('refuses a blank address for every kind', () => {
		for (const kind of ['subsonic', 'jellyfin', 'dlna'] as const) expect(probeError(form(kind, 'password', 'url'))).toBe('servers.fill_fields');
	});

	it('sends the address and user trimmed, the password as typed or the key trimmed, never both', () => {
		expect(credentialsOf(form('subsonic', 'password'))).toEqual({ kind: 'subsonic', url: 'http://h:4533', username: 'ana', password: ' pw ' });
		expect(credentialsOf(form('jellyfin', 'key'))).toEqual({ kind: 'jellyfin', url: 'http://h:4533', username: 'ana', apiKey: 'key' });
	});
});

describe('summary line', () => {
	const probe = (info: ProbeResult['info']): ProbeResult => ({ name: 'N', url: 'http://h:4533', folders: [], info });
	it.each([
		['subsonic', { kind: 'navidrome', version: '0.53.3 (abc)', open_subsonic: true }, 'Navidrome · 0.53.3 · OpenSubsonic · http://h:4533'],
		['subsonic', { kind: 'supysonic', version: null, open_subsonic: false }, 'Supysonic · Subsonic · http://h:4533'],
		['subsonic', { kind: null, version: null, open_subsonic: null }, 'Subsonic · http://h:4533'],
		['jellyfin', { kind: 'jellyfin', version: '10.9.1', open_subsonic: false }, 'Jellyfin · 10.9.1 · http://h:4533'],
		['dlna', { kind: null, version: '', open_subsonic: null }, 'http://h:4533'],
		['dlna', { kind: 'émile', version: ' 1 2', open_subsonic: true }, 'Émile · 1 · http://h:4533']
	] as const)('%s %j reads %s', (kind, info, line) => {
		expect(summaryLine(probe(info), kind)).toBe(line);
	});

	it('of a stored server: type, version, user and address, the missing left out', () => {
		const base = { id: 1, name: 'M', kind: 'subsonic', enabled: true, pin_playlists: false, transcode_format: null, transcode_bitrate: null, last_sync_at: null, libraries: [] };
		expect(serverLine({ ...base, url: 'http://h', username: 'u', server_type: 'gonic', server_version: '0.16 beta' })).toBe('Gonic · 0.16 · u · http://h');
		expect(serverLine({ ...base, url: 'http://h', username: '', server_type: null, server_version: null })).toBe('http://h');
	});
});

describe('quality choice', () => {
	it.each([
		[null, null, 'raw', { format: null, bitrate: null }, 'raw'],
		['mp3', null, 'mp3-192', { format: 'mp3', bitrate: 192 }, 'MP3 192 kbit/s'],
		['mp3', 320, 'mp3-320', { format: 'mp3', bitrate: 320 }, 'MP3 320 kbit/s'],
		['opus', 96, 'opus-96', { format: 'opus', bitrate: 96 }, 'OPUS 96 kbit/s']
	] as const)('format %s at %s reads %s and sends %j', (format, bitrate, choice, sent, label) => {
		expect(qualityOf({ transcode_format: format, transcode_bitrate: bitrate })).toBe(choice);
		expect(transcodeOf(choice)).toEqual(sent);
		if (choice !== 'raw') expect(transcodedLabel(choice)).toBe(label);
	});

	it('offers the four choices, and the current one when it is another', () => {
		expect(qualityChoices('mp3-192')).toEqual(['raw', 'mp3-320', 'mp3-192', 'mp3-128']);
		expect(qualityChoices('opus-96')).toEqual(['raw', 'mp3-320', 'mp3-192', 'mp3-128', 'opus-96']);
	});
});

describe('folders to add', () => {
	it.each([
		[['64$1', '64$2'], [], ['64$1', '64$2']],
		[['64$1', '64$2'], ['64$1'], ['64$2']],
		[['64$1'], ['64$1', '64$3'], []],
		[[], ['64$1'], []]
	])('picked %j with %j bound sends %j', (picked, bound, sent) => {
		expect(foldersToAdd(picked, bound.map((id) => ({ remote_folder_id: id })))).toEqual(sent);
	});
});
