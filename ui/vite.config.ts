import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { sveltekit } from '@sveltejs/kit/vite';
import tailwindcss from '@tailwindcss/vite';
import { defineConfig } from 'vitest/config';
import { iconSubset } from './scripts/icon-subset.mjs';

const { version } = JSON.parse(readFileSync(new URL('./package.json', import.meta.url), 'utf8'));

// The interface's own packages as installed, for the about page.
const installed = (name: string): string => {
	try {
		return JSON.parse(readFileSync(new URL(`./node_modules/${name}/package.json`, import.meta.url), 'utf8')).version ?? '';
	} catch {
		return '';
	}
};
// Versions CMake found and the maker's links, written by the build (cmake/UiAssets.cmake);
// without it (tests, development) every link is empty and only the interface's versions show.
const buildValues = (() => {
	const file = process.env.KAL_UI_BUILD_VALUES;
	const values = file ? JSON.parse(readFileSync(file, 'utf8')) : { links: {}, versions: {} };
	for (const name of ['svelte', '@sveltejs/kit', 'vite', 'tailwindcss', 'typescript', '@iconify/svelte']) {
		values.versions[name] = installed(name);
	}
	return values;
})();

export default defineConfig({
	// The version the settings' version card shows.
	define: { __KV_VERSION__: JSON.stringify(version), __KV_BUILD_VALUES__: JSON.stringify(buildValues) },
	plugins: [tailwindcss(), sveltekit(), iconSubset({ srcDir: fileURLToPath(new URL('./src', import.meta.url)) })],
	build: {
		// Fonts and images must stay files: the page's security policy allows no data: fonts.
		assetsInlineLimit: 0
	},
	server: { port: 1420, strictPort: true },
	test: {
		include: ['src/**/*.test.ts'],
		environment: 'node',
		// Worker threads start faster than child processes; every file still loads its own modules.
		pool: 'threads',
		// Tests load fresh modules; on a busy machine that alone can take seconds.
		testTimeout: 60_000,
		hookTimeout: 60_000
	}
});
