// The audio files a library takes, by extension: the same eleven as the backend's folder walk.
export const AUDIO_EXTENSIONS = ['mp3', 'flac', 'wav', 'aiff', 'aif', 'ogg', 'opus', 'm4a', 'aac', 'dsf', 'dff'] as const;

const known = new Set<string>(AUDIO_EXTENSIONS);

/** The text after the last dot of the file name, lower case ("" without one). */
export function extensionOf(path: string): string {
	const name = path.slice(path.lastIndexOf('/') + 1);
	const dot = name.lastIndexOf('.');
	return dot < 0 ? '' : name.slice(dot + 1).toLowerCase();
}

export const isAudioPath = (path: string): boolean => known.has(extensionOf(path));

/** The paths a library would import, in their order. */
export const audioPaths = (paths: readonly string[]): string[] => paths.filter(isAudioPath);
