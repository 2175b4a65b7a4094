// Loading a profile's online list once: nothing when it is held, the running load when one runs.

export function ensureLoader(held: (profilId: number) => boolean, load: (profilId: number) => Promise<void>) {
	const running = new Map<number, Promise<void>>();
	return (profilId: number): Promise<void> => {
		if (held(profilId)) return Promise.resolve();
		const pending = running.get(profilId);
		if (pending) return pending;
		const started = load(profilId).finally(() => running.delete(profilId));
		running.set(profilId, started);
		return started;
	};
}
