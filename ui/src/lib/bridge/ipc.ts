// The page's one way to the backend: named commands and pushed events, through the global
// `window.__KV_IPC__` that the shell injects before any script of the page runs.

/** What the shell injects: invoke resolves with the result or rejects with the error text. */
export interface ShellIpc {
	invoke(name: string, args: Record<string, unknown>): Promise<unknown>;
	listen(event: string, handler: (message: EventMessage) => void): () => void;
}

/** One delivered event; the interface reads `payload` only. */
export interface EventMessage<T = unknown> {
	event: string;
	id: number;
	payload: T;
}

export type Unlisten = () => void;

declare global {
	interface Window {
		__KV_IPC__?: ShellIpc;
		__kvCallJournal?: readonly JournalEntry[];
	}
}

/** One command call as the journal keeps it: name, start time, and how it ended. */
export interface JournalEntry {
	name: string;
	at: number;
	outcome: 'pending' | 'ok' | 'error';
}

const JOURNAL_LIMIT = 256;
const journal: JournalEntry[] = [];

function shell(): ShellIpc | undefined {
	return typeof window === 'undefined' ? undefined : window.__KV_IPC__;
}

// Under automation (WebDriver, test browsers) the journal is readable from the page.
if (typeof window !== 'undefined' && typeof navigator !== 'undefined' && navigator.webdriver) {
	Object.defineProperty(window, '__kvCallJournal', { get: () => journal.slice(), configurable: true });
}

function record(name: string): JournalEntry {
	const entry: JournalEntry = { name, at: Date.now(), outcome: 'pending' };
	journal.push(entry);
	if (journal.length > JOURNAL_LIMIT) journal.shift();
	return entry;
}

/**
 * Calls a backend (or shell plug-in) command with one argument object and resolves with its
 * result (null for none). Rejects with the failure text, never an error object. No retry,
 * time-out or cache: each caller decides what a failure means.
 */
export function invoke<T = unknown>(name: string, args: Record<string, unknown> = {}): Promise<T> {
	const entry = record(name);
	const ipc = shell();
	if (!ipc) {
		entry.outcome = 'error';
		return Promise.reject(`Command ${name} not found`);
	}
	let pending: Promise<unknown>;
	try {
		pending = ipc.invoke(name, args);
	} catch (e) {
		pending = Promise.reject(e);
	}
	return pending.then(
		(value) => {
			entry.outcome = 'ok';
			return (value === undefined ? null : value) as T;
		},
		(e: unknown) => {
			entry.outcome = 'error';
			throw errorText(e);
		}
	);
}

/**
 * The message of a failure: an error's message, else the `message` field of an object that has
 * one, else the value as text; the empty text for nothing.
 */
export function errorText(value: unknown): string {
	if (value === null || value === undefined) return '';
	if (value instanceof Error) return value.message;
	if (typeof value === 'object' && 'message' in value) return String((value as { message: unknown }).message);
	return String(value);
}

/**
 * Registers a handler for a backend event (addressed to any target). Resolves with the release
 * function; rejects with a text when the shell offers no event channel.
 */
export function listen<T = unknown>(event: string, handler: (message: EventMessage<T>) => void): Promise<Unlisten> {
	const ipc = shell();
	if (!ipc) return Promise.reject(`no event channel for ${event}`);
	try {
		const release = ipc.listen(event, handler as (message: EventMessage) => void);
		let released = false;
		return Promise.resolve(() => {
			if (released) return;
			released = true;
			release();
		});
	} catch (e) {
		return Promise.reject(errorText(e));
	}
}

/** As `listen`, released after the first delivery. */
export async function once<T = unknown>(event: string, handler: (message: EventMessage<T>) => void): Promise<Unlisten> {
	let release: Unlisten | null = null;
	let fired = false;
	const unlisten = await listen<T>(event, (message) => {
		if (fired) return;
		fired = true;
		release?.();
		handler(message);
	});
	release = unlisten;
	if (fired) unlisten();
	return unlisten;
}

/**
 * The component pattern: registers at once and returns a disposer that waits for the
 * registration before releasing it, so no handler runs after the disposer was called.
 */
export function listenWhileMounted<T = unknown>(
	event: string,
	handler: (message: EventMessage<T>) => void,
	onError: (text: string) => void = (text) => console.error(`[événements] écoute de ${event} impossible :`, text)
): () => void {
	let alive = true;
	const registration = listen<T>(event, (message) => {
		if (alive) handler(message);
	});
	registration.catch((e) => onError(errorText(e)));
	return () => {
		alive = false;
		registration.then((release) => release(), () => {});
	};
}
