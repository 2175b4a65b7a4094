// One ordered line for the queue's backend writes: the backend orders no queue command of a
// profile, so each write waits for the one before it. A whole-list write still waiting when a
// newer whole-list write of the same profile queues behind it is dropped: the newer one carries
// the whole list.

export interface QueueWrite {
	profilId: number;
	/** Replaces the profile's whole list (and its index). */
	whole: boolean;
	/** Sends the write's commands in order; rejects with the failure. */
	send: () => Promise<unknown>;
	/** The console message of a failure. */
	failure: string;
}

export function createWriteQueue() {
	const waiting: QueueWrite[] = [];
	let running: Promise<void> | null = null;

	async function drain(): Promise<void> {
		for (let write = waiting.shift(); write; write = waiting.shift()) {
			try {
				await write.send();
			} catch (e) {
				console.error(write.failure, e);
			}
		}
		running = null;
	}

	return {
		/** Queues a write behind every earlier one. */
		push(write: QueueWrite): void {
			if (write.whole) {
				for (let i = waiting.length - 1; i >= 0; i--) {
					if (waiting[i].whole && waiting[i].profilId === write.profilId) waiting.splice(i, 1);
				}
			}
			waiting.push(write);
			running ??= drain();
		},
		/** Resolves once every queued write has been sent. */
		idle(): Promise<void> {
			return running ?? Promise.resolve();
		}
	};
}

export type WriteQueue = ReturnType<typeof createWriteQueue>;
