// The rules of adding and tuning a media-server account: which credentials are missing, what
// goes to the probe, the lines that describe a server, the quality choice and the folders to add.
import type { Server, ServerLibrary } from '$lib/stores/servers';

export const KINDS = ['subsonic', 'jellyfin', 'dlna'] as const;
export type Kind = (typeof KINDS)[number];
export type AuthMode = 'password' | 'key';

/** The credential fields as typed. */
export interface CredentialForm {
	kind: Kind;
	mode: AuthMode;
	url: string;
	username: string;
	password: string;
	apiKey: string;
}

/** What `server_probe` and `server_add` receive; a missing field is sent as none. */
export interface Credentials {
	kind: Kind;
	url: string;
	username: string;
	password?: string;
	apiKey?: string;
}

export interface MusicFolder {
	id: string;
	name: string;
}

/** The answer of `server_probe`. */
export interface ProbeResult {
	name: string;
	url: string;
	folders: MusicFolder[];
	info: { kind?: string | null; version?: string | null; open_subsonic?: boolean | null };
}

/** A server of `server_discover`. */
export interface FoundServer {
	id: string;
	name: string;
	model: string;
	location: string;
}

/** An entry of `server_browse`. */
export interface DlnaFolder {
	id: string;
	name: string;
	children: number | null;
}

/** True when the kind and mode need a field that is empty. */
export function missingCredentials(form: CredentialForm): boolean {
	if (form.kind === 'dlna') return false;
	const user = form.username.trim() === '';
	if (form.mode === 'key') return form.apiKey.trim() === '' || (form.kind === 'jellyfin' && user);
	return user || (form.kind !== 'jellyfin' && form.password === '');
}

/** The dictionary key of the validation error, or null when the probe may run. */
export function probeError(form: CredentialForm): 'servers.fill_fields' | null {
	return form.url.trim() === '' || missingCredentials(form) ? 'servers.fill_fields' : null;
}

/** The credentials to send: trimmed address and user, the password as typed or the trimmed key. */
export function credentialsOf(form: CredentialForm): Credentials {
	const out: Credentials = { kind: form.kind, url: form.url.trim(), username: form.username.trim() };
	if (form.mode === 'key') out.apiKey = form.apiKey.trim();
	else out.password = form.password;
	return out;
}

/** `text` with its first character upper-cased. */
export function capitalised(text: string | null | undefined): string {
	if (!text) return '';
	const [first, ...rest] = text;
	return first.toLocaleUpperCase() + rest.join('');
}

const firstWord = (text: string | null | undefined): string => (text ?? '').trim().split(/\s+/)[0] ?? '';
const dotted = (parts: (string | null | undefined)[]): string => parts.filter((p): p is string => !!p).join(' · ');

/** The probe's summary: product, version, Subsonic flavour, then the address. */
export function summaryLine(probe: ProbeResult, kind: Kind): string {
	const flavour = kind === 'subsonic' ? (probe.info.open_subsonic ? 'OpenSubsonic' : 'Subsonic') : '';
	return dotted([dotted([capitalised(probe.info.kind), firstWord(probe.info.version), flavour]), probe.url]);
}

/** A stored server's line: type, version, user and address. */
export function serverLine(server: Server): string {
	return dotted([capitalised(server.server_type), firstWord(server.server_version), server.username, server.url]);
}

/** The host of an address, or the text itself when it cannot be read. */
export function hostOf(location: string): string {
	try {
		return new URL(location).host || location;
	} catch {
		return location;
	}
}

export const QUALITIES = ['raw', 'mp3-320', 'mp3-192', 'mp3-128'] as const;

/** The server's current choice: "raw", or format and bit rate (192 when none is stored). */
export function qualityOf(server: Pick<Server, 'transcode_format' | 'transcode_bitrate'>): string {
	if (!server.transcode_format) return 'raw';
	return `${server.transcode_format}-${server.transcode_bitrate ?? 192}`;
}

/** What `server_set_transcode` receives for a choice. */
export function transcodeOf(choice: string): { format: string | null; bitrate: number | null } {
	if (choice === 'raw') return { format: null, bitrate: null };
	const at = choice.lastIndexOf('-');
	return { format: choice.slice(0, at), bitrate: Number(choice.slice(at + 1)) };
}

/** The label of a transcoded choice, "MP3 192 kbit/s". */
export function transcodedLabel(choice: string): string {
	const { format, bitrate } = transcodeOf(choice);
	return `${(format ?? '').toUpperCase()} ${bitrate} kbit/s`;
}

/** The menu's choices: the four offered, and the current one when it is another. */
export function qualityChoices(current: string): string[] {
	return (QUALITIES as readonly string[]).includes(current) ? [...QUALITIES] : [...QUALITIES, current];
}

/** The picked folder ids that no library of the server mirrors yet. */
export function foldersToAdd(picked: readonly string[], libraries: readonly Pick<ServerLibrary, 'remote_folder_id'>[]): string[] {
	const bound = new Set(libraries.map((l) => l.remote_folder_id));
	return picked.filter((id) => !bound.has(id));
}
