import adapter from '@sveltejs/adapter-static';
import { vitePreprocess } from '@sveltejs/vite-plugin-svelte';

const out = process.env.KAL_UI_OUT || 'build';

/** @type {import('@sveltejs/kit').Config} */
const config = {
	preprocess: vitePreprocess(),
	kit: {
		// Single-page app: every unknown path is answered with index.html by the shell.
		// KAL_UI_OUT lets each CMake build directory keep its own copy of the site.
		adapter: adapter({ pages: out, assets: out, fallback: 'index.html', strict: true }),
		paths: { relative: false },
		// One script and one style sheet: a page starts a third faster than from the route chunks.
		output: { bundleStrategy: 'single' },
		// The files are embedded in the program, so the build version never changes at run time.
		version: { name: '1793729339174', pollInterval: 3600000 }
	}
};

export default config;
