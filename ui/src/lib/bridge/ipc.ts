// The page's one way to the backend: named commands and pushed events, through the global
// `window.__KV_IPC__` that the shell injects before any script of the page runs.

/** What the shell injects: invoke resolves with the result or rejects with the error text. */
export interface ShellIpc {
	/** With `answer` 'count', an array result comes as its number of elements. */
	invoke(name: string, args: Record<string, unknown>, answer?: 'count'): Promise<unknown>;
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
		__kvEventCost?: Readonly<Record<string, EventCost>>;
	}
}

/** One command call as the journal keeps it: name, start time, how it ended and after how long. */
export interface JournalEntry {
	name: string;
	at: number;
	outcome: 'pending' | 'ok' | 'error';
	/** Milliseconds from the call to its settling; absent while pending. */
	ms?: number;
}

/** What the handlers of one event cost the page's thread: deliveries and their summed time, ms. */
export interface EventCost {
	count: number;
	ms: number;
}

const JOURNAL_LIMIT = 256;
const journal: JournalEntry[] = [];

function shell(): ShellIpc | undefined {
	return typeof window === 'undefined' ? undefined : window.__KV_IPC__;
}

const automated = typeof window !== 'undefined' && typeof navigator !== 'undefined' && !!navigator.webdriver;
const eventCost: Record<string, EventCost> = {};

// Under automation (WebDriver, test browsers) the journal and the handlers' cost are readable from the page.
if (automated) {
	Object.defineProperty(window, '__kvCallJournal', { get: () => journal.slice(), configurable: true });
	Object.defineProperty(window, '__kvEventCost', { get: () => structuredClone(eventCost), configurable: true });
}

const clock = () => (typeof performance !== 'undefined' ? performance.now() : Date.now());

// The calls under way by name, and who waits for them to end.
const running = new Map<string, number>();
let waiters: { names: readonly string[]; done: () => void }[] = [];

function busy(names: readonly string[]): boolean {
	return names.some((n) => (running.get(n) ?? 0) > 0);
}

function begin(name: string) {
	running.set(name, (running.get(name) ?? 0) + 1);
}

function end(name: string) {
	const left = (running.get(name) ?? 1) - 1;
	if (left > 0) running.set(name, left);
	else running.delete(name);
	const ready = waiters.filter((w) => !busy(w.names));
	if (ready.length === 0) return;
	waiters = waiters.filter((w) => busy(w.names));
	ready.forEach((w) => w.done());
}

/**
 * Resolves once no call of these commands made from this page is under way (at once when none is),
 * after the answer's own handlers have run.
 */
export function callsSettled(names: readonly string[]): Promise<void> {
	if (!busy(names)) return Promise.resolve();
	return new Promise((done) => waiters.push({ names, done }));
}

function record(name: string): JournalEntry {
	const entry: JournalEntry = { name, at: Date.now(), outcome: 'pending' };
	journal.push(entry);
	if (journal.length > JOURNAL_LIMIT) journal.shift();
	return entry;
}

/** The handler as given, or, under automation, one that adds its time to the event's cost. */
function measured<T>(event: string, handler: (message: EventMessage<T>) => void): (message: EventMessage<T>) => void {
	if (!automated) return handler;
	return (message) => {
		const start = clock();
		try {
			handler(message);
		} finally {
			const cost = (eventCost[event] ??= { count: 0, ms: 0 });
			cost.count++;
			cost.ms += clock() - start;
		}
	};
}

/**
 * Calls a backend (or shell plug-in) command with one argument object and resolves with its
 * result (null for none). Rejects with the failure text, never an error object. No retry,
 * time-out or cache: each caller decides what a failure means.
 */
export function invoke<T = unknown>(name: string, args: Record<string, unknown> = {}): Promise<T> {
	return call<T>(name, args);
}

/**
 * As `invoke` for a command whose result is an array, when only its length matters: resolves
 * with the number of elements, which the backend or the shell counts, so the rows never cross
 * to the page (0 for a result that is no array).
 */
export function invokeCount(name: string, args: Record<string, unknown> = {}): Promise<number> {
	return call<unknown>(name, args, 'count').then((v) => (typeof v === 'number' ? v : Array.isArray(v) ? v.length : 0));
}

function call<T>(name: string, args: Record<string, unknown>, answer?: 'count'): Promise<T> {
	const entry = record(name);
	const start = clock();
	const ipc = shell();
	if (!ipc) {
		entry.outcome = 'error';
		return Promise.reject(`Command ${name} not found`);
	}
	let pending: Promise<unknown>;
	try {
		pending = answer ? ipc.invoke(name, args, answer) : ipc.invoke(name, args);
	} catch (e) {
		pending = Promise.reject(e);
	}
	begin(name);
	const answered = pending.then(
		(value) => {
			entry.outcome = 'ok';
			entry.ms = clock() - start;
			return (value === undefined ? null : value) as T;
		},
		(e: unknown) => {
			entry.outcome = 'error';
			entry.ms = clock() - start;
			throw errorText(e);
		}
	);
	// Those waiting for the call go on after the caller's own continuation.
	const over = () => void Promise.resolve().then(() => end(name));
	answered.then(over, over);
	return answered;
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
		const release = ipc.listen(event, measured(event, handler) as (message: EventMessage) => void);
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

/** One message of a channel as the shell sends it on the channel's own event. */
export interface ChannelMessage<T = unknown> {
	index: number;
	message: T;
}

let nextChannelId = 1;

/**
 * A callback channel handed to a shell command as one argument (its `id`): the shell sends its
 * messages as the event "channel:" + id, numbered from 0. They reach `onmessage` in the order of
 * their numbers; one that arrives early waits for those before it.
 */
export class Channel<T = unknown> {
	readonly id: number;
	onmessage: (message: T) => void;
	#next = 0;
	#held = new Map<number, T>();
	#release: Promise<Unlisten>;

	constructor(onmessage: (message: T) => void = () => {}) {
		this.id = nextChannelId++;
		this.onmessage = onmessage;
		this.#release = listen<ChannelMessage<T>>(Channel.eventOf(this.id), (m) => this.#receive(m.payload));
		this.#release.catch(() => {});
	}

	static eventOf(id: number): string {
		return `channel:${id}`;
	}

	/** Resolves once the channel listens; rejects when the shell offers no event channel. */
	ready(): Promise<void> {
		return this.#release.then(() => {});
	}

	/** Stops listening; messages after it are dropped. */
	close(): void {
		this.#held.clear();
		this.#release.then((release) => release(), () => {});
	}

	#receive(payload: ChannelMessage<T> | null | undefined) {
		if (!payload || typeof payload.index !== 'number' || payload.index < this.#next) return;
		this.#held.set(payload.index, payload.message);
		// Bounded by the messages held.
		while (this.#held.has(this.#next)) {
			const message = this.#held.get(this.#next) as T;
			this.#held.delete(this.#next);
			this.#next++;
			this.onmessage(message);
		}
	}
}
