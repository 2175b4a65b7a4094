// The picture chooser of the tag dialogs: one image file through the shell's dialog, prepared
// by the backend for embedding.
import { dialog, invoke } from '$lib/bridge';
import type { PreparedImage } from '$lib/tags/edit';

export const IMAGE_FILTER_EXTENSIONS = ['jpg', 'jpeg', 'png', 'webp', 'gif', 'bmp'];

/** The chosen file's path and its prepared image; null when the chooser was cancelled. Failures reach the caller. */
export async function pickPreparedImage(title: string, filterName: string): Promise<{ prepared: PreparedImage; path: string } | null> {
	const chosen = await dialog.open<string>({ title, multiple: false, filters: [{ name: filterName, extensions: IMAGE_FILTER_EXTENSIONS }] });
	if (typeof chosen !== 'string' || chosen === '') return null;
	const prepared = await invoke<PreparedImage>('prepare_image', { path: chosen });
	return { prepared, path: chosen };
}
