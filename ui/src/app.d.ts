// See https://svelte.dev/docs/kit/types#app.d.ts
declare global {
	namespace App {}
	/** The interface's version, from package.json. */
	const __KV_VERSION__: string;
	/** The about page's values of the build: the maker's links and the versions found. */
	const __KV_BUILD_VALUES__: { links: Record<string, string>; versions: Record<string, string> };
}

export {};
