// The folders, statistics and last scan of a library as several parts of the window read them
// at the same moment (the head, the sidebar, a page): calls for the same library made while one
// is still running share its answer, so each is asked once. Nothing is kept once it has answered.
import { invoke } from '$lib/bridge';

type Call = (command: string, args: Record<string, unknown>) => Promise<unknown>;

export function createLibraryInfo(call: Call = invoke) {
	const running = new Map<string, Promise<unknown>>();

	function shared<T>(command: string, libraryId: number): Promise<T> {
		const key = `${command}:${libraryId}`;
		const known = running.get(key);
		if (known) return known as Promise<T>;
		const p = call(command, { libraryId });
		running.set(key, p);
		const done = () => {
			if (running.get(key) === p) running.delete(key);
		};
		p.then(done, done);
		return p as Promise<T>;
	}

	return {
		/** `get_library_dirs` {libraryId}. */
		dirs: <T = unknown>(libraryId: number) => shared<T>('get_library_dirs', libraryId),
		/** `get_library_stats` {libraryId}. */
		stats: <T = unknown>(libraryId: number) => shared<T>('get_library_stats', libraryId),
		/** `get_library_last_scan` {libraryId}. */
		lastScan: <T = unknown>(libraryId: number) => shared<T>('get_library_last_scan', libraryId)
	};
}

export const libraryInfo = createLibraryInfo();
