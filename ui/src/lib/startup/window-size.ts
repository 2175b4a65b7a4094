import { appWindow } from '$lib/bridge';

export const MIN_WIDTH = 800;
export const MIN_HEIGHT = 560;
export const NORMAL_WIDTH = 1280;
export const NORMAL_HEIGHT = 900;

/**
 * Gives the window its minimum size and brings back a window left at a compact-player size:
 * below the minimum in either direction it becomes 1280 × 900, centred. Failures are logged.
 */
export async function ensureWindowSize(): Promise<void> {
	try {
		await appWindow.setMinSize({ width: MIN_WIDTH, height: MIN_HEIGHT });
	} catch (e) {
		console.warn('[fenêtre] taille minimale non appliquée :', e);
	}
	try {
		const size = await appWindow.innerSize();
		const scale = (await appWindow.scaleFactor()) || 1;
		const width = size.width / scale;
		const height = size.height / scale;
		if (width < MIN_WIDTH || height < MIN_HEIGHT) {
			await appWindow.setSize(NORMAL_WIDTH, NORMAL_HEIGHT);
			await appWindow.center();
		}
	} catch (e) {
		console.warn('[fenêtre] taille normale non vérifiée :', e);
	}
}
