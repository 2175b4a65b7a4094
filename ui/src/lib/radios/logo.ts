// Station logos are local files only: a stored path is never a web address shown as an image.

/** The path when it names a local file, else null. */
export function localLogo(path: string | null | undefined): string | null {
	if (!path) return null;
	return /^[a-z][a-z0-9+.-]*:/i.test(path) && !/^[a-z]:[\\/]/i.test(path) ? null : path;
}

/** The sidebar's and the bar's gradient when a station has no logo. */
export const LOGO_GRADIENT = 'linear-gradient(135deg, #f43f5e, #fb923c)';
