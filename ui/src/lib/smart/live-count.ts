// The editor's live count: a change of the rules' text restarts one timer; only the last change
// within the delay is counted, and only the latest count's answer is applied.

export interface LiveCountHandlers<P> {
	count: (payload: P) => Promise<number>;
	/** A count starts. */
	started: () => void;
	/** The latest count's answer. */
	answered: (answer: { count: number } | { error: unknown }) => void;
}

export interface LiveCount<P> {
	/** The rules changed (as `text`); an unchanged text does nothing. */
	change(text: string, payload: P): void;
	/** Stops the timer and drops any answer still to come. */
	dispose(): void;
}

export function createLiveCount<P>(handlers: LiveCountHandlers<P>, delay = 250): LiveCount<P> {
	let last: string | null = null;
	let timer: ReturnType<typeof setTimeout> | null = null;
	let latest = 0;

	async function run(payload: P) {
		timer = null;
		const n = ++latest;
		handlers.started();
		try {
			const count = await handlers.count(payload);
			if (n === latest) handlers.answered({ count });
		} catch (error) {
			if (n === latest) handlers.answered({ error });
		}
	}

	return {
		change(text, payload) {
			if (text === last) return;
			last = text;
			if (timer !== null) clearTimeout(timer);
			timer = setTimeout(() => void run(payload), delay);
		},
		dispose() {
			if (timer !== null) clearTimeout(timer);
			timer = null;
			latest++;
		}
	};
}
