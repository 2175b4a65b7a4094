// See https://svelte.dev/docs/kit/types#app.d.ts
declare global {
	namespace App {}
	/** The interface's version, from package.json. */
	const __KV_VERSION__: string;
}

export {};
