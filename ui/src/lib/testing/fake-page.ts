// A fake page for unit tests in Node: the shell's __KV_IPC__ with scripted commands and a
// call log, local storage, the colour-scheme query, and a root element that records its state.

export type Answer = (args: Record<string, unknown>) => unknown;

export interface Call {
	name: string;
	args: Record<string, unknown>;
}

export class FakeRoot {
	classes = new Set<string>();
	attrs = new Map<string, string>();
	props = new Map<string, string>();
	classList = {
		add: (c: string) => void this.classes.add(c),
		remove: (c: string) => void this.classes.delete(c),
		contains: (c: string) => this.classes.has(c),
		toggle: (c: string, on?: boolean) => {
			const want = on ?? !this.classes.has(c);
			if (want) this.classes.add(c);
			else this.classes.delete(c);
			return want;
		}
	};
	style = {
		setProperty: (k: string, v: string) => void this.props.set(k, v),
		removeProperty: (k: string) => {
			const old = this.props.get(k) ?? '';
			this.props.delete(k);
			return old;
		}
	};
	setAttribute(k: string, v: string) {
		this.attrs.set(k, v);
	}
	removeAttribute(k: string) {
		this.attrs.delete(k);
	}
	getAttribute(k: string) {
		return this.attrs.get(k) ?? null;
	}
}

export interface FakePage {
	calls: Call[];
	storage: Map<string, string>;
	root: FakeRoot;
	listeners: Map<string, Set<(m: { event: string; id: number; payload: unknown }) => void>>;
	/** Sets the system's colour scheme and notifies the query listeners. */
	setSystemDark(dark: boolean): void;
	emit(event: string, payload: unknown): void;
	names(): string[];
}

export interface FakePageOptions {
	commands?: Record<string, Answer>;
	systemDark?: boolean;
	languages?: string[];
	language?: string;
	storageThrows?: boolean;
}

/** Installs the fake page on the globals; commands without an answer fail as the shell says. */
export function installFakePage(options: FakePageOptions = {}): FakePage {
	const commands = options.commands ?? {};
	const calls: Call[] = [];
	const storage = new Map<string, string>();
	const root = new FakeRoot();
	const listeners: FakePage['listeners'] = new Map();
	let dark = options.systemDark ?? false;
	const queryListeners = new Set<(e: { matches: boolean }) => void>();
	let nextId = 1;

	const ipc = {
		invoke(name: string, args: Record<string, unknown>) {
			calls.push({ name, args });
			const answer = commands[name];
			if (!answer) return Promise.reject(`Command ${name} not found`);
			try {
				return Promise.resolve(answer(args));
			} catch (e) {
				return Promise.reject(e);
			}
		},
		listen(event: string, handler: (m: { event: string; id: number; payload: unknown }) => void) {
			let set = listeners.get(event);
			if (!set) listeners.set(event, (set = new Set()));
			set.add(handler);
			return () => set!.delete(handler);
		}
	};
	const localStorage = {
		getItem: (k: string) => {
			if (options.storageThrows) throw new Error('storage unavailable');
			return storage.has(k) ? storage.get(k)! : null;
		},
		setItem: (k: string, v: string) => {
			if (options.storageThrows) throw new Error('storage unavailable');
			storage.set(k, String(v));
		},
		removeItem: (k: string) => {
			if (options.storageThrows) throw new Error('storage unavailable');
			storage.delete(k);
		}
	};
	const win = {
		__KV_IPC__: ipc,
		localStorage,
		matchMedia: (q: string) => ({
			get matches() {
				return q === '(prefers-color-scheme: dark)' && dark;
			},
			addEventListener: (_: string, f: (e: { matches: boolean }) => void) => queryListeners.add(f),
			removeEventListener: (_: string, f: (e: { matches: boolean }) => void) => queryListeners.delete(f)
		})
	};
	const define = (name: string, value: unknown) =>
		Object.defineProperty(globalThis, name, { value, configurable: true, writable: true });
	define('window', win);
	define('document', { documentElement: root });
	define('navigator', {
		languages: options.languages ?? ['fr-FR'],
		language: options.language ?? (options.languages ?? ['fr-FR'])[0],
		webdriver: false,
		userAgent: 'test'
	});
	return {
		calls,
		storage,
		root,
		listeners,
		setSystemDark(value: boolean) {
			dark = value;
			for (const f of [...queryListeners]) f({ matches: value });
		},
		emit(event: string, payload: unknown) {
			for (const h of [...(listeners.get(event) ?? [])]) h({ event, id: nextId++, payload });
		},
		names: () => calls.map((c) => c.name)
	};
}

/** A promise with its resolve and reject at hand. */
export function deferred<T = unknown>() {
	let resolve!: (v: T) => void;
	let reject!: (e: unknown) => void;
	const promise = new Promise<T>((res, rej) => {
		resolve = res;
		reject = rej;
	});
	return { promise, resolve, reject };
}

/** Lets pending promise callbacks run. */
export async function settle(rounds = 10): Promise<void> {
	for (let i = 0; i < rounds; i++) await new Promise((r) => setTimeout(r, 0));
}
