/** How long the splash takes to fade out before it is removed. */
export const SPLASH_FADE_MS = 250;

/**
 * Fades the start page's splash ("#demarrage") out and removes it once the fade is over.
 * Does nothing when the splash is already gone. Returns a function that cancels the removal.
 */
export function finishSplash(doc: Document = document, delayMs: number = SPLASH_FADE_MS): () => void {
	const splash = doc.getElementById('demarrage');
	if (!splash) return () => {};
	splash.classList.add('fini');
	const timer = setTimeout(() => splash.remove(), delayMs);
	return () => clearTimeout(timer);
}
