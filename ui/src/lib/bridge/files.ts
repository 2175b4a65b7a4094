// Local files as URLs the webview may load: the shell serves them on the `asset` scheme,
// inside the allowed scope (the application data directory and the home directory).

/** The shell's conversion of a local path into an `asset:` URL. */
export function fileUrl(path: string): string {
	return `asset://localhost/${encodeURIComponent(path)}`;
}

const AS_IS = /^(https?:|data:|blob:|asset:)/i;

/**
 * The URL to show a stored image path (avatars, portraits): nothing for an empty value, web,
 * data, blob and asset URLs unchanged, any other value as a file URL.
 */
export function displayUrl(value: string | null | undefined): string | null {
	if (!value) return null;
	return AS_IS.test(value) ? value : fileUrl(value);
}
