export type OsKind = 'windows' | 'macos' | 'linux';

/** The operating system guessed from the webview's user agent. */
export function detectOs(userAgent: string = typeof navigator === 'undefined' ? '' : navigator.userAgent): OsKind {
	const ua = userAgent.toLowerCase();
	if (ua.includes('windows')) return 'windows';
	if (ua.includes('mac os') || ua.includes('macintosh')) return 'macos';
	return 'linux';
}
