// The webview's local storage, read and written without ever failing visibly.

/** The stored text, or `fallback` when absent or when storage cannot be read. */
export function readStorage(key: string, fallback: string | null = null): string | null {
	try {
		const value = window.localStorage.getItem(key);
		return value === null ? fallback : value;
	} catch {
		return fallback;
	}
}

/** Stores a text; a failure is ignored. */
export function writeStorage(key: string, value: string): void {
	try {
		window.localStorage.setItem(key, value);
	} catch {
		// ignored: the next start shows the previous look until the settings arrive
	}
}

/** Removes an entry; a failure is ignored. */
export function removeStorage(key: string): void {
	try {
		window.localStorage.removeItem(key);
	} catch {
		// ignored
	}
}
